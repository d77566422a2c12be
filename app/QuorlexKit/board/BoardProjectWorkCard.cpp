/*
 * Builds the clickable cards that show one line of a project's work, along with the helpers for
 * fonts, symbols and the seven-day completion count. A click area turns a left click, Space,
 * Return or an assistive press into one signal, and the work card is such an area filled with
 * labels. The card's constructor first makes its row whole, then adds status, title, detail and
 * facts from it, with the placement deciding wording, margins and background. Each resize then
 * chooses between two ready-made facts rows and two lengths of date, without rebuilding any label.
 */
#include "board/BoardProjectWorkCard.hpp"

#include <numeric>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "board/BoardDates.hpp"
#include "board/BoardViewStyle.hpp"
#include "ui/FontSizes.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::board {

namespace {

// The length is passed along, so a zero byte inside the string does not cut the text short.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* caption(const QString& text, QWidget* parent, int pixels = projectFont::caption, bool semibold = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(projectFontOf(pixels, semibold));
    // The colour is written with its alpha part, so a translucent text colour stays translucent in
    // the style sheet.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(style::secondaryText().name(QColor::HexArgb)));
    return l;
}

// Stand-ins for the symbols the app has no image of.
QString glyphOf(const QString& symbol) {
    static const std::map<QString, QString> glyphs = {
        {QStringLiteral("waveform"), QStringLiteral("\u223F")},
        {QStringLiteral("eye"), QStringLiteral("\u25C9")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("\u24D8")},
        {QStringLiteral("list.bullet"), QStringLiteral("\u2261")},
        {QStringLiteral("minus.circle"), QStringLiteral("\u2296")},
        {QStringLiteral("circle"), QStringLiteral("\u25CB")},
        {QStringLiteral("timer"), QStringLiteral("\u25F7")},
        {QStringLiteral("arrow.up.right.square"), QStringLiteral("\u2197")}};
    const auto found = glyphs.find(symbol);
    // A name missing from the map, such as "cpu" or "person.crop.circle", comes out as a plain
    // bullet, so a caller never gets an empty text.
    return found == glyphs.end() ? QStringLiteral("\u2022") : found->second;
}

}  // namespace

QFont projectFontOf(int pixels, bool semibold) {
    QFont f;
    ui::setFontPixels(f, pixels);
    if (semibold) f.setWeight(QFont::DemiBold);
    return f;
}

// Uses the app's image when there is one and a text glyph otherwise. The symbol's name stays on
// the label as a property, so it can still be read once only a picture or glyph is left.
QLabel* makeSymbol(const QString& symbol, const QColor& color, int pixels, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setProperty("symbol", symbol);
    if (ui::hasSymbol(symbol)) {
        // The pixmap is drawn for the label's pixel ratio at this moment, which keeps it sharp on
        // a high-density screen.
        l->setPixmap(ui::symbolPixmap(symbol, pixels, color, l->devicePixelRatioF()));
    } else {
        l->setText(glyphOf(symbol));
        l->setFont(projectFontOf(pixels + 1, true));
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    }
    return l;
}

// ---- Click area --------------------------------------------------------------------------------

namespace {

// To assistive technology the area is the button it acts as, with its state as value.
class ClickAreaAccessible : public QAccessibleWidget {
  public:
    explicit ClickAreaAccessible(ProjectClickArea* area) : QAccessibleWidget(area, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    QString text(QAccessible::Text t) const override {
        // Only the value is answered here; the name, description and the rest come from the
        // widget's own accessible properties.
        if (t == QAccessible::Value) return area()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) area()->click();
    }

  private:
    ProjectClickArea* area() const { return static_cast<ProjectClickArea*>(object()); }
};

// Qt asks a factory about an object's class and then about its base classes, so a subclass can be
// matched through this name too. Null means "not mine" and lets Qt go on looking. Qt owns the
// interface that is returned.
QAccessibleInterface* clickAreaAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("quorlex::board::ProjectClickArea") || !object) return nullptr;
    return new ClickAreaAccessible(static_cast<ProjectClickArea*>(object));
}

}  // namespace

ProjectClickArea::ProjectClickArea(QWidget* parent) : QWidget(parent) {
    // The function-local static runs the installation once, when the first area is constructed, so
    // the factory is in place before that area can be asked about.
    static const bool installed = [] {
        QAccessible::installFactory(clickAreaAccessible);
        return true;
    }();
    (void)installed;
    setCursor(Qt::PointingHandCursor);
    // The area takes focus by the Tab key but not by a mouse click.
    setFocusPolicy(Qt::TabFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
}

void ProjectClickArea::mouseReleaseEvent(QMouseEvent* event) {
    // The click counts on release and only inside the area, so a user can press, drag off and let
    // go without opening anything.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void ProjectClickArea::setWidthHint(int width) {
    widthHint_ = width;
    // Layouts keep the size hints they have read; without this call a new width would not reach
    // them.
    updateGeometry();
}

QSize ProjectClickArea::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    // Zero or less means no wish, and the width the contents ask for is kept. The height comes
    // from the contents in either case.
    if (widthHint_ > 0) hint.setWidth(widthHint_);
    return hint;
}

void ProjectClickArea::keyPressEvent(QKeyEvent* event) {
    // Other keys go to the base class, which leaves them unhandled so that a parent widget can act
    // on them.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) emit clicked();
    else QWidget::keyPressEvent(event);
}

// Labels inside pass their clicks to the area, but links keep theirs.
void ProjectClickArea::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added())
        if (auto* w = qobject_cast<QLabel*>(event->child()); w && !w->property("link").toBool())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// ---- Throughput --------------------------------------------------------------------------------

QString throughputText(const BoardProjectSummary& project) {
    // No counts at all and counts that add up to zero both give an empty text, which makes the
    // label below disappear altogether.
    if (!project.completions) return {};
    // The 64-bit start value makes the whole sum run in 64 bits; a plain 0 would add up in int.
    const std::int64_t total = std::accumulate(project.completions->begin(), project.completions->end(), std::int64_t{0});
    if (total <= 0) return {};
    QString number = QLocale().toString(static_cast<qlonglong>(total));
    // A plus sign marks the total as a lower bound when completions without a date were left out:
    // counts of 3, 0 and 4 with one date missing read "7+ completed in 7 days".
    if (project.completionDatesMissing >= 1) number += u'+';
    return QStringLiteral("%1 completed in 7 days").arg(number);
}

QLabel* makeThroughput(const BoardProjectSummary& project, QWidget* parent) {
    const QString text = throughputText(project);
    // Null when there is nothing to show, so callers must check before adding the label to a
    // layout.
    if (text.isEmpty()) return nullptr;
    auto* l = caption(text, parent);
    l->setObjectName(QStringLiteral("projectThroughput"));
    l->setToolTip(q(project.completionHelpText()));
    return l;
}

// ---- Work card ---------------------------------------------------------------------------------

QString BoardProjectWorkCard::statusWord(const std::string& status, Placement placement) {
    if (placement == Placement::outcome) {
        if (status == "Completed") return QStringLiteral("Latest completion");
        if (status == "Failed" || status == "Canceled" || status == "Dropped")
            return QStringLiteral("Latest outcome \u00B7 ") + q(status);
        return QStringLiteral("Latest outcome");
    }
    return status == "Ready" ? QStringLiteral("Queued") : q(status);
}

QString BoardProjectWorkCard::statusSymbol(const std::string& s) {
    if (s == "Working" || s == "Running") return QStringLiteral("waveform");
    if (s == "Claimed") return QStringLiteral("person.crop.circle");
    if (s == "Review" || s == "In review") return QStringLiteral("eye");
    if (s == "Completed") return QStringLiteral("checkmark.circle.fill");
    if (s == "Failed") return QStringLiteral("exclamationmark.circle");
    if (s == "Blocked" || s == "Waiting" || s == "Needs input" || s == "Unconfirmed") return QStringLiteral("pause.circle");
    if (s == "Ready" || s == "Queued") return QStringLiteral("list.bullet");
    if (s == "Canceled" || s == "Dropped") return QStringLiteral("minus.circle");
    // Any status not named above, including an empty one, gets the plain circle.
    return QStringLiteral("circle");
}

QString BoardProjectWorkCard::statusWord() const { return statusWord(work_.status, placement_); }
QString BoardProjectWorkCard::statusSymbol() const { return statusSymbol(work_.status); }

bool BoardProjectWorkCard::hasFacts() const {
    return work_.model || work_.device || work_.duration || work_.pullRequestURL;
}

// Each fact has a fixed slot, in display order, and an absent one stays empty. The compact form
// drops the model beside a pull request, and the device beside a model or runtime. With all four
// known, the wide row shows four facts and the compact row only pull request and runtime; with
// just a model and a device, compact shows the model.
std::array<std::optional<BoardProjectWorkCard::Fact>, 4> BoardProjectWorkCard::facts(bool compact) const {
    std::array<std::optional<Fact>, 4> out;
    const auto& w = work_;
    if (w.pullRequestURL && w.pullRequest)
        out[0] = Fact{QStringLiteral("arrow.up.right.square"), q(*w.pullRequest), q(*w.pullRequestURL)};
    if (w.duration) out[1] = Fact{QStringLiteral("timer"), QStringLiteral("Runtime ") + q(*w.duration), {}};
    if (w.model && (!compact || !w.pullRequestURL))
        out[2] = Fact{QStringLiteral("cpu"), (w.isRoutingModel ? QStringLiteral("Requested ") : QString()) + q(*w.model), {}};
    if (w.device && (!compact || (!w.model && !w.duration)))
        out[3] = Fact{QStringLiteral("desktopcomputer"),
                      (w.isRoutingDevice ? QStringLiteral("Target ") : QString()) + q(*w.device), {}};
    return out;
}

QString BoardProjectWorkCard::dateText(bool withTime) const {
    if (!work_.date || !work_.dateLabel) return {};
    QString prefix;
    switch (placement_) {
        case Placement::current:
            // A current card shows a date only when it is an update date; any other label leaves
            // the text empty, and the constructor then makes no date label.
            if (*work_.dateLabel != "Updated") return {};
            prefix = QStringLiteral("Updated ");
            break;
        case Placement::outcome: break;
        case Placement::history: prefix = q(*work_.dateLabel) + u' '; break;
    }
    const QDateTime at = QDateTime::fromSecsSinceEpoch(*work_.date);
    const QLocale locale;
    return prefix + (withTime ? abbreviatedDateTime(locale, at, false) : abbreviatedDate(locale, at.date(), false));
}

// The tooltip names the label in every placement, including the outcome card, whose visible date
// carries none.
QString BoardProjectWorkCard::dateHelp() const {
    if (!work_.date || !work_.dateLabel) return {};
    return q(*work_.dateLabel) + u' ' +
           QLocale().toString(QDateTime::fromSecsSinceEpoch(*work_.date), QLocale::ShortFormat);
}

BoardProjectWorkCard::BoardProjectWorkCard(BoardProjectWork work, Placement placement, int runs, bool fillsRowHeight,
                                           QWidget* parent)
    : ProjectClickArea(parent), work_(work.whole()), placement_(placement) {
    setObjectName(QStringLiteral("projectWorkCard"));
    setAccessibleDescription(QStringLiteral("Open the Board task"));
    auto* stack = column();
    stack->setSpacing(5);
    if (placement_ == Placement::history) stack->setContentsMargins(2, 5, 2, 5);
    else stack->setContentsMargins(10, 8, 10, 8);

    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    const QColor tone = style::statusColor(work_.status);
    header->addWidget(makeSymbol(statusSymbol(), tone, projectFont::caption, this));
    auto* word = new QLabel(statusWord(), this);
    word->setObjectName(QStringLiteral("projectWorkStatus"));
    word->setFont(projectFontOf(projectFont::caption, true));
    word->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name(QColor::HexArgb)));
    header->addWidget(word);
    // A single run gets no count; the label starts at two.
    if (runs >= 2) {
        auto* count = caption(QStringLiteral("%1 runs").arg(runs), this);
        count->setObjectName(QStringLiteral("projectWorkRuns"));
        count->setToolTip(QStringLiteral("Runs with this title and outcome on the same day. Details show the latest run."));
        header->addWidget(count);
    }
    header->addStretch(1);
    header->addSpacing(2);
    if (const QString d = dateText(true); !d.isEmpty()) {
        date_ = caption(d, this, projectFont::caption2);
        date_->setObjectName(QStringLiteral("projectWorkDate"));
        date_->setToolTip(dateHelp());
        header->addWidget(date_);
    }
    stack->addLayout(header);
    auto* title = new QLabel(q(work_.entry->title), this);
    title->setObjectName(QStringLiteral("projectWorkTitle"));
    title->setFont(projectFontOf(projectFont::callout, true));
    title->setWordWrap(true);
    stack->addWidget(title);
    // The detail is left out when it would merely repeat the title or the pull request's label.
    // Without a pull request the second comparison is always unequal, so the detail stays.
    if (const auto& text = work_.detail(); text && *text != work_.entry->title && text != work_.pullRequest) {
        auto* detail = caption(q(*text), this, projectFont::callout);
        detail->setObjectName(QStringLiteral("projectWorkDetail"));
        detail->setWordWrap(true);
        stack->addWidget(detail);
    }
    if (hasFacts()) {
        // Both rows are made up front and either both exist or neither does, which is why fitRows
        // tests only the wide one.
        wide_ = factsRow(false);
        compact_ = factsRow(true);
        stack->addWidget(wide_);
        stack->addWidget(compact_);
        compact_->hide();
    }
    // The trailing stretch takes up the extra height of a card that fills its row, keeping the
    // contents at the top.
    if (fillsRowHeight) stack->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, fillsRowHeight ? QSizePolicy::Expanding : QSizePolicy::Preferred);
}

QWidget* BoardProjectWorkCard::factsRow(bool compact) {
    auto* row = new QWidget(this);
    row->setObjectName(compact ? QStringLiteral("projectFactsCompact") : QStringLiteral("projectFactsWide"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(compact ? 6 : 8);
    for (const auto& fact : facts(compact)) {
        if (!fact) continue;
        const QColor color = fact->url ? style::accent() : style::secondaryText();
        line->addWidget(makeSymbol(fact->symbol, color, projectFont::caption, row));
        auto* text = new QLabel(row);
        text->setFont(projectFontOf(projectFont::caption));
        text->setProperty("fact", fact->symbol);
        if (fact->url) {
            // The pull request opens on its own, outside the card's click.
            text->setProperty("link", true);
            // This label holds HTML, so address and text are escaped; an "&" in the address would
            // otherwise be read as markup.
            text->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                              .arg(fact->url->toHtmlEscaped(), color.name(), fact->text.toHtmlEscaped()));
            text->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            connect(text, &QLabel::linkActivated, text, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
        } else {
            // Plain text is set explicitly, since a label left to guess could render a device or
            // model name as markup.
            text->setTextFormat(Qt::PlainText);
            text->setText(fact->text);
            text->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
        }
        line->addWidget(text);
    }
    line->addStretch(1);
    return row;
}

// Asks whether the row was hidden explicitly, not whether it is on screen, so the answer also
// holds before the card itself is shown.
bool BoardProjectWorkCard::showsCompactFacts() const { return compact_ && !compact_->isHidden(); }

// The wide facts row while it fits, else the compact one; the date gives up its time first.
void BoardProjectWorkCard::fitRows() {
    const auto margins = column()->contentsMargins();
    // Width left for contents: a card 280 wide has 276 in the history placement, with margins of
    // 2, and 260 in the others, with margins of 10.
    const int available = width() - margins.left() - margins.right();
    if (wide_) {
        const bool fits = wide_->sizeHint().width() <= available;
        wide_->setVisible(fits);
        compact_->setVisible(!fits);
    }
    if (date_) {
        // Measured from the full text each time rather than from what the label shows now, so the
        // time returns when the card grows wider again.
        const QString full = dateText(true);
        const int room = available - fontMetrics().horizontalAdvance(statusWord()) - 40;
        date_->setText(date_->fontMetrics().horizontalAdvance(full) <= room ? full : dateText(false));
    }
}

void BoardProjectWorkCard::resizeEvent(QResizeEvent* event) {
    ProjectClickArea::resizeEvent(event);
    fitRows();
}

void BoardProjectWorkCard::paintEvent(QPaintEvent* event) {
    ProjectClickArea::paintEvent(event);
    // History rows have no panel of their own; the other placements get a filled, outlined one.
    if (placement_ == Placement::history) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The pen is one unit wide and centred on the path, so half a unit of inset keeps the whole
    // outline inside: at width 200 the path runs from 0.5 to 199.5 and the stroke covers 0 to 200.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.fillPath(shape, style::label(0.035));
    p.setPen(QPen(style::label(0.09), 1));
    p.drawPath(shape);
}

}  // namespace quorlex::board
