/*
 * Shows a popup-style list of automatic, model and account options and reports the one the user
 * picks. The free functions at the top hold the rules without any widgets: they give each option
 * an id, sort rows into provider groups, step the keyboard focus and decide who gets a sign-in
 * link. The panel asks its options callback for rows, groups them and builds fresh widgets from
 * them, once at construction and again on each timer tick. Because the widgets are replaced each
 * time, focus and clicks are carried by id, which is looked up in the current groups when it is
 * needed.
 */
#include "agents/SessionSwitcherPanel.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "accounts/AccountProviderGlyph.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "agents/NewSessionAccountRules.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::agents {

// The id ties an option to its button across rebuilds: it is the key in rows_, the focused id and
// the button's object name. The automatic option gets a different id on the models page than
// elsewhere, so focus on one does not light the other. An account target with no account yields
// the bare "account/".
std::string switcherOptionId(const ChooserTarget& target) {
    switch (target.kind) {
        case ChooserTarget::Kind::automatic:
            return target.page == ChooserPage::models ? "automatic/Models" : "automatic/Accounts";
        case ChooserTarget::Kind::model: return "model/" + std::string(quor_protocol::wire_name(target.tier));
        case ChooserTarget::Kind::account:
            return "account/" + (target.account ? target.account->uniqueKey() : std::string());
    }
    return {};
}

// Returns the grouping key of an option. The empty key stands for the automatic option, and an
// account target without an account falls into that same group.
std::string switcherProviderGroup(const ChooserTarget& target) {
    switch (target.kind) {
        case ChooserTarget::Kind::automatic: return {};
        case ChooserTarget::Kind::model: return std::string(providerHint(target.tier));
        case ChooserTarget::Kind::account: return target.account ? target.account->provider : "";
    }
    return {};
}

std::string switcherGroupTitle(const std::string& provider) {
    if (provider == "codex") return "OpenAI";
    if (provider == "claude") return "Anthropic";
    return store::providerDisplayName(provider);
}

// Groups are found by linear search and appended at first sight, so each key occurs once and rows
// keep their incoming order inside a group.
std::vector<SwitcherGroup> switcherGroups(const std::vector<ChooserRow>& rows,
                                          const std::optional<std::string>& preferredProvider) {
    std::vector<SwitcherGroup> groups;
    for (const auto& row : rows) {
        const std::string key = switcherProviderGroup(row.target);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.provider == key; });
        if (it == groups.end()) it = groups.insert(groups.end(), SwitcherGroup{key, {}});
        it->rows.push_back(row);
    }
    // Rank 0 is the group with the empty key, 1 the preferred provider, 2 the rest. Groups
    // arriving as "codex", "claude", "" with "codex" preferred get ranks 1, 2, 0 and come out as
    // "", "codex", "claude".
    const auto rank = [&](const SwitcherGroup& g) {
        return g.provider.empty() ? 0 : preferredProvider && g.provider == *preferredProvider ? 1 : 2;
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        // Names are compared within rank 2 alone; keys are unique, so ranks 0 and 1 hold at most
        // one group each.
        return rank(a) == 2 && a.provider < b.provider;
    });
    return groups;
}

// Moves through the selectable rows in display order, treating all groups as one list, and stops
// at the ends rather than wrapping. None comes back when no row can be selected.
std::optional<std::string> steppedFocus(const std::vector<SwitcherGroup>& groups,
                                        const std::optional<std::string>& focused, int step) {
    std::vector<std::string> ids;
    for (const auto& g : groups)
        for (const auto& row : g.rows)
            if (row.selectable()) ids.push_back(switcherOptionId(row.target));
    if (ids.empty()) return std::nullopt;
    const auto at = focused ? std::find(ids.begin(), ids.end(), *focused) : ids.end();
    // With no focus yet, or when the focused option has gone or become unselectable, a step down
    // enters at the first row and a step up at the last.
    if (at == ids.end()) return step > 0 ? ids.front() : ids.back();
    // With three ids, index 1 and step 1 give 2; another step gives 3, which is clamped back to 2.
    // The arithmetic is signed so that index 0 with step -1 gives -1 and clamps to 0 instead of
    // wrapping around.
    const auto index = std::clamp<std::ptrdiff_t>((at - ids.begin()) + step, 0,
                                                  static_cast<std::ptrdiff_t>(ids.size()) - 1);
    return ids[static_cast<std::size_t>(index)];
}

bool offersSignIn(const ChooserRow& row) {
    if (row.target.kind != ChooserTarget::Kind::account || !row.target.account) return false;
    const auto& p = *row.target.account;
    // The two optional flags default differently in effect: unknown guest permission withholds the
    // link, while an unknown sign-in state counts as not signed in and still allows it.
    return p.assignedElsewhere && p.interactiveGuestAllowed.value_or(false) &&
           !p.personalSignedIn.value_or(false) && !p.personalBusy;
}

namespace {

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// One option: badge, title and subtitle, and the checkmark of the current choice.
class SwitcherRow : public QAbstractButton {
  public:
    SwitcherRow(ChooserRow row, QString currentLabel, QWidget* parent)
        : QAbstractButton(parent), row_(std::move(row)), currentLabel_(std::move(currentLabel)) {
        // A disabled button emits no clicked signal, so a restricted row cannot be chosen with the
        // mouse.
        setEnabled(row_.selectable());
        // Keyboard focus stays on the panel, which handles the arrow keys itself and marks the row
        // through setFocusedLook.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        setCheckable(false);
        setAccessibleName(qtext(row_.title));
        setAccessibleDescription(subtitle());
        setToolTip(qtext(row_.help.value_or("")));
        setMinimumHeight(40);
    }
    void setFocusedLook(bool focused) {
        focused_ = focused;
        update();
    }
    // A row with an identity shows the restriction in place of its detail. Without one both are
    // kept: detail "Fast" and restriction "Limit reached" read "Fast · Limit reached".
    QString subtitle() const {
        const std::string detail = row_.detail.value_or("");
        if (!row_.restriction) return qtext(detail);
        if (row_.identity) return qtext(*row_.restriction);
        return qtext(detail.empty() ? *row_.restriction : detail + " \u00b7 " + *row_.restriction);
    }
    QSize sizeHint() const override { return {240, 40}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette pal = palette();
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        if (row_.current) {
            QColor accent = pal.color(QPalette::Highlight);
            accent.setAlphaF(0.12);
            p.setBrush(accent);
            p.drawRoundedRect(box, 6, 6);
        }
        // Keyboard focus outranks hover, and the fill is laid over the tint of the current row, so
        // a row that is both current and focused shows both.
        const double highlight = focused_ ? 0.12 : underMouse() && row_.selectable() ? 0.07 : 0.0;
        if (highlight > 0) {
            QColor fill = pal.color(QPalette::WindowText);
            fill.setAlphaF(highlight);
            p.setBrush(fill);
            p.drawRoundedRect(box, 6, 6);
        }
        // The opacity is set after the backgrounds are drawn, so pressing a row dims its badge and
        // text but not its fill.
        if (isDown()) p.setOpacity(0.75);
        int left = 9;
        if (row_.identity) {
            // The badge is 19 px wide and starts at 9, centred vertically; at a height of 40 its
            // top is at 10.5. Moving left by 27 afterwards puts the text at 36, 8 px clear of the
            // badge.
            const QRectF badge(left, (height() - 19) / 2.0, 19, 19);
            p.setBrush(accounts::profileColor(row_.identity->colorSlot, ui::Theme::shared().appearance().dark));
            p.drawEllipse(badge);
            p.setPen(Qt::white);
            QFont mark = font();
            mark.setPixelSize(10);
            mark.setWeight(QFont::DemiBold);
            p.setFont(mark);
            p.drawText(badge, Qt::AlignCenter, row_.identity->provider == "codex" ? QStringLiteral("O")
                                                                                  : QStringLiteral("A"));
            left += 27;
        }
        int right = width() - 9;
        if (row_.current) {
            QFont caption = font();
            caption.setPixelSize(11);
            caption.setWeight(QFont::DemiBold);
            p.setFont(caption);
            p.setPen(pal.color(QPalette::Highlight));
            const QString label = QStringLiteral("\u2713 ") + currentLabel_;
            const int w = QFontMetrics(caption).horizontalAdvance(label);
            p.drawText(QRect(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, label);
            // The current label is drawn before the title because its width decides how much room
            // is left. In a row 240 wide, right starts at 231; a label 70 wide moves it to 153,
            // and a title starting at 36 is elided to 117.
            right -= w + 8;
        }
        QFont title = font();
        title.setPixelSize(13);
        title.setWeight(QFont::Medium);
        p.setFont(title);
        const QColor secondary = pal.color(QPalette::PlaceholderText);
        p.setPen(row_.restriction ? secondary : pal.color(QPalette::WindowText));
        const QRect titleRect(left, 5, right - left, 17);
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title).elidedText(qtext(row_.title), Qt::ElideRight, titleRect.width()));
        QFont caption = font();
        caption.setPixelSize(11);
        p.setFont(caption);
        p.setPen(secondary);
        const QRect sub(left, 23, right - left, 14);
        p.drawText(sub, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(caption).elidedText(subtitle(), Qt::ElideRight, sub.width()));
    }

  private:
    ChooserRow row_;
    QString currentLabel_;
    bool focused_ = false;
};

}  // namespace

SessionSwitcherPanel::SessionSwitcherPanel(QString currentLabel, std::optional<std::string> preferredProvider,
                                           Options options, bool signIn, QWidget* parent)
    : QFrame(parent),
      currentLabel_(std::move(currentLabel)),
      preferred_(std::move(preferredProvider)),
      options_(std::move(options)),
      signIn_(signIn),
      now_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("sessionSwitcherPanel"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(panelWidth);
    // The panel must be able to take focus itself, since neither the rows nor the scroll area
    // accept it and the keys arrive in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll_);
    timer_.setInterval(refreshMs);
    connect(&timer_, &QTimer::timeout, this, &SessionSwitcherPanel::refresh);
    timer_.start();
    // Fills the list at once instead of leaving it empty until the first timer tick. It needs
    // scroll_ to exist already.
    refresh();
}

// Builds one line of the list and records its button in rows_, so rows_ must have been cleared for
// the current pass beforehand.
QWidget* SessionSwitcherPanel::rowWidget(const ChooserRow& row, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* button = new SwitcherRow(row, currentLabel_, line);
    const std::string id = switcherOptionId(row.target);
    button->setObjectName(qtext(id));
    // The id is captured by value because groups_, which holds the row, is replaced on the next
    // refresh.
    connect(button, &QAbstractButton::clicked, this, [this, id] { choose(id); });
    layout->addWidget(button, 1);
    rows_[id] = button;
    if (signIn_ && offersSignIn(row)) {
        // The link is a sibling of the row button, not its child, so it stays clickable when the
        // row itself is disabled.
        auto* link = new QPushButton(QStringLiteral("Sign in\u2026"), line);
        link->setObjectName(QStringLiteral("signIn"));
        const auto profile = *row.target.account;
        const QString hint = QStringLiteral("Show interactive sign-in instructions for ") +
                             qtext(accountLabel(profile));
        link->setToolTip(hint);
        link->setAccessibleDescription(hint);
        connect(link, &QPushButton::clicked, this, [this, profile] { emit signInRequested(profile); });
        layout->addWidget(link);
    }
    return line;
}

// The maker's mark, 6 px, then the maker's name as the heading; the mark adds no text of its own.
QWidget* SessionSwitcherPanel::groupHeader(const std::string& provider, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("switcherGroupHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* name = new QLabel(qtext(switcherGroupTitle(provider)), header);
    QFont font = name->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    name->setAccessibleDescription(QStringLiteral("Heading"));
    // A provider without a mark gets its name alone. The pixmap is made at the panel's device
    // pixel ratio to stay sharp on high-density screens.
    if (const QPainterPath mark = accounts::makerMark(provider); !mark.isEmpty()) {
        auto* image = new QLabel(header);
        image->setObjectName(QStringLiteral("switcherMakerMark"));
        image->setFixedSize(17, 17);
        image->setPixmap(accounts::markPixmap(mark, 17, name->palette().color(QPalette::WindowText), devicePixelRatioF()));
        row->addWidget(image);
    }
    row->addWidget(name);
    row->addStretch(1);
    return header;
}

// Rebuilds the whole list from the options at the present time. The order matters: groups and
// rows_ are renewed first, then the widgets are built, and the focus is put back last.
void SessionSwitcherPanel::refresh() {
    groups_ = switcherGroups(options_(now_()), preferred_);
    // The old buttons are destroyed along with the previous content when setWidget runs below, so
    // their pointers must not stay in the map.
    rows_.clear();
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(8);
    for (const auto& group : groups_) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        if (!group.provider.empty()) box->addWidget(groupHeader(group.provider, content_));
        for (const auto& row : group.rows) box->addWidget(rowWidget(row, content_));
        column_->addLayout(box);
    }
    column_->addStretch(1);
    // The scroll area takes ownership of the new content and deletes the old. The layout is
    // complete by now, which the scroll area needs to size the widget properly.
    scroll_->setWidget(content_);
    const int height = content_->sizeHint().height();
    // A short list shrinks the panel to fit; a list taller than maximumListHeight is capped there
    // and scrolls.
    scroll_->setFixedHeight(std::min(height, maximumListHeight));
    // The new buttons start without the focus look, so it is applied again. An id that has
    // vanished is kept: no row is lit, and the row lights up again if a later refresh brings the
    // option back.
    setFocused(focused_);
}

void SessionSwitcherPanel::setFocused(std::optional<std::string> id) {
    focused_ = std::move(id);
    // The cast relies on rowWidget storing nothing but SwitcherRow buttons in rows_.
    for (const auto& [key, widget] : rows_)
        static_cast<SwitcherRow*>(widget)->setFocusedLook(focused_ && key == *focused_);
    if (focused_)
        if (const auto it = rows_.find(*focused_); it != rows_.end()) scroll_->ensureWidgetVisible(it->second, 0, 0);
}

// Clicks and keys both end here. The id is resolved against the current groups and selectability
// is checked again, so an option that has since gone or become restricted emits nothing.
void SessionSwitcherPanel::choose(const std::string& id) {
    for (const auto& g : groups_)
        for (const auto& row : g.rows)
            if (switcherOptionId(row.target) == id && row.selectable()) return emit chosen(row.target);
}

void SessionSwitcherPanel::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is ignored so that keypad Enter and arrow keys count as plain keys; with
    // Shift, Ctrl or the like held, the event goes to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Down || key == Qt::Key_Up)) {
        // When nothing is selectable there is no next id, and the key is passed on to the base
        // class unhandled.
        if (const auto next = steppedFocus(groups_, focused_, key == Qt::Key_Down ? 1 : -1)) {
            setFocused(next);
            return event->accept();
        }
    }
    // Auto-repeat is refused here but not for the arrows: holding Down keeps moving, while holding
    // Return does not choose again and again.
    if (plain && !event->isAutoRepeat() && focused_ &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        choose(*focused_);
        return event->accept();
    }
    QFrame::keyPressEvent(event);
}

}  // namespace quorlex::agents
