/*
 * Builds, paints and wraps the rows of filter chips. A call to show() compares its input with what
 * the row last showed and, when that differs, takes the old chips out and makes new ones, since a
 * chip's look is fixed at construction. A click changes no stored selection: it emits the
 * selection that would follow, and the row shows it once the owner passes it back through show().
 * BoardFacetLayout does its measuring and its placing through one routine, arrange(), so the
 * height it reports is the height it uses.
 */
#include "board/BoardFilterChips.hpp"

#include <algorithm>

#include <QLocale>
#include <QPainter>
#include <QToolButton>

#include "board/BoardReadouts.hpp"
#include "board/BoardViewStyle.hpp"

namespace quorlex::board {

namespace {

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A plain chip: a rounded fill when selected, an optional status dot before its text.
class Chip : public QToolButton {
  public:
    // Painting goes by `selected_`, not by the button's checked flag, which Qt flips on a click.
    // The chip therefore looks the same until the row is rebuilt with a new selection.
    Chip(const QString& label, bool selected, std::optional<QColor> dot, int height, QWidget* parent)
        : QToolButton(parent), selected_(selected), dot_(dot), height_(height) {
        setText(label);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setChecked(selected);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        setFont(f);
        setAccessibleName(label);
    }
    QSize sizeHint() const override {
        // Must agree with paintEvent: 8 px on either side of the text, and 11 px for a dot (6 px
        // wide, then 5 px of space). A 40 px label with a dot asks for 40 + 16 + 11 = 67 px;
        // painting then starts the text at 19 and has 67 - 19 - 8 = 40 px left for it.
        const int dot = dot_ ? 11 : 0;
        // `text()` here is the button's own label; inside the class it hides the helper of the
        // same name above.
        return {fontMetrics().horizontalAdvance(text()) + 16 + dot, height_};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(style::label(0.1));
            p.drawRoundedRect(rect(), 4, 4);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(style::label(0.05));
            p.drawRoundedRect(rect(), 4, 4);
        }
        int x = 8;
        if (dot_) {
            p.setPen(Qt::NoPen);
            p.setBrush(*dot_);
            p.drawEllipse(QRectF(x, height() / 2.0 - 3, 6, 6));
            x += 11;
        }
        p.setPen(style::label(1.0));
        p.setFont(font());
        p.drawText(QRect(x, 0, width() - x - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

  private:
    bool selected_;
    std::optional<QColor> dot_;
    int height_;
};

// A chip may be the sender of the click that rebuilds the row, so it goes later.
void clear(QLayout* layout) {
    // takeAt() hands the item to the caller, hence the delete below, but the widget stays a child
    // of the row. It is hidden at once because deleteLater() waits for the event loop, and until
    // then the old chip would still be drawn among the new ones.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace

// Walks the chips once and returns the height they take; without `apply` nothing moves. At width
// 100, chips of 60 and 50 px, both 26 px high: the second would start at 64 and end at 114, so it
// drops to y = 29 and the result is 55.
int BoardFacetLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x(), y = rect.y(), lineHeight = 0;
    for (QLayoutItem* item : items()) {
        const QSize size = item->sizeHint();
        // The first test keeps a chip wider than the row at the start of its line instead of
        // leaving an empty line above it. The + 1 is there because QRect::right() is the last
        // pixel inside the rectangle.
        if (x > rect.x() && x + size.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + lineGap;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + gap;
        lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight - rect.y();
}

// The width with the chips on a single line, counting a gap after the last one too: 60 and 50 px
// give 118.
QSize BoardFacetLayout::sizeHint() const {
    int width = 0, height = 0;
    for (QLayoutItem* item : items()) {
        width += item->sizeHint().width() + gap;
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

// The row can shrink until its widest chip just fits; the height is what wrapping at that width
// needs.
QSize BoardFacetLayout::minimumSize() const {
    int width = 0;
    for (QLayoutItem* item : items()) width = std::max(width, item->sizeHint().width());
    return {width, heightForWidth(width)};
}

int BoardFacetLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void BoardFacetLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

BoardStateFilters::BoardStateFilters(QWidget* parent) : QWidget(parent) {
    new BoardFacetLayout(this);
    setAccessibleName(QStringLiteral("Filter task states"));
}

std::vector<std::string> BoardStateFilters::shownStates(const std::map<std::string, int>& counts,
                                                        const std::set<std::string>& selection,
                                                        const std::set<std::string>& fixed) {
    std::set<std::string> all(selection.begin(), selection.end());
    all.insert(fixed.begin(), fixed.end());
    // Only the keys matter here, so a state with a count of 0 still gets a chip. The empty key,
    // under which archiveList counts entries without a status, gets none.
    for (const auto& [state, _] : counts)
        if (!state.empty()) all.insert(state);
    std::vector<std::string> out(all.begin(), all.end());
    // Stable, so states that statusPrecedes does not tell apart keep the set's byte order and the
    // chips do not swap places between calls.
    std::stable_sort(out.begin(), out.end(), statusPrecedes);
    return out;
}

void BoardStateFilters::show(const std::map<std::string, int>& counts, const std::set<std::string>& selection,
                             const std::set<std::string>& fixed) {
    auto states = shownStates(counts, selection, fixed);
    // The count test lets the first call through: with no states and no selection the input equals
    // the empty members, yet the "All states" chip has still to be made. A change in the counts
    // alone rebuilds nothing, as these chips show no numbers.
    if (states == states_ && selection == selection_ && layout()->count() > 0) return;
    states_ = std::move(states);
    selection_ = selection;
    clear(layout());
    auto* all = new Chip(QStringLiteral("All states"), selection.empty(), std::nullopt, 26, this);
    all->setToolTip(QStringLiteral("Show every state"));
    connect(all, &QToolButton::clicked, this, [this] { emit statesSelected({}); });
    layout()->addWidget(all);
    for (const auto& state : states_) {
        auto* chip = new Chip(text(state), selection.contains(state), style::statusColor(state), 26, this);
        chip->setToolTip(QStringLiteral("Include or remove %1 in this view").arg(text(state)));
        // The new selection is the shown one with this state flipped.
        connect(chip, &QToolButton::clicked, this, [this, state] {
            // `selection_` is read at the click and left alone. With Ready and Blocked shown, a
            // click on Ready emits just Blocked; erase() returning 0 means the state was not
            // selected, so it is added.
            std::set<std::string> chosen = selection_;
            if (!chosen.erase(state)) chosen.insert(state);
            emit statesSelected(chosen);
        });
        layout()->addWidget(chip);
    }
    updateGeometry();
}

BoardProjectFilters::BoardProjectFilters(QWidget* parent) : QWidget(parent) {
    new BoardFacetLayout(this);
    setAccessibleName(QStringLiteral("Filter by project"));
}

void BoardProjectFilters::show(const std::vector<std::pair<std::string, int>>& projects,
                               const std::optional<std::string>& selection) {
    // `built_` forces the first build, when an empty list and no selection would match the initial
    // members. Counts are part of the comparison because the labels show them.
    if (built_ && projects == projects_ && selection == selection_) return;
    projects_ = projects;
    selection_ = selection;
    rebuild();
}

// Works from the members alone, so the fold toggle can call it without new data from the owner.
void BoardProjectFilters::rebuild() {
    built_ = true;
    clear(layout());
    std::vector<std::pair<std::string, int>> visible;
    // Folded, the row keeps the first six in the caller's order plus the selected project wherever
    // it stands. Of nine projects with the eighth selected, seven are visible and the toggle reads
    // "2 more".
    for (std::size_t i = 0; i < projects_.size(); ++i)
        if (expanded_ || projects_.size() <= shownWhenFolded || i < shownWhenFolded ||
            projects_[i].first == selection_)
            visible.push_back(projects_[i]);
    // Summed over the folded projects as well, so the total does not move when the row is
    // expanded.
    int total = 0;
    for (const auto& [_, count] : projects_) total += count;
    // An empty `value` stands for all projects, and equals `selection_` exactly when nothing is
    // selected. The title is only for display; the click emits `value`, the project's name as it
    // was given.
    const auto add = [this](const std::string& title, int count, std::optional<std::string> value) {
        const QString name = text(displayProductName(title));
        auto* chip = new Chip(name + QStringLiteral("  ") + QLocale().toString(count), value == selection_,
                              std::nullopt, 25, this);
        chip->setAccessibleName(QStringLiteral("%1, %2 records").arg(name).arg(count));
        chip->setToolTip(value ? QStringLiteral("Show records for ") + name
                               : QStringLiteral("Show records for all projects"));
        connect(chip, &QToolButton::clicked, this, [this, value] {
            emit projectSelected(value ? std::optional(text(*value)) : std::nullopt);
        });
        layout()->addWidget(chip);
    };
    add("All projects", total, std::nullopt);
    for (const auto& [name, count] : visible) add(name, count, name);
    // A selected project missing from the list still gets a chip, with a count of 0, so the active
    // filter stays in sight.
    if (selection_ && std::none_of(projects_.begin(), projects_.end(),
                                   [&](const auto& p) { return p.first == *selection_; }))
        add(*selection_, 0, selection_);
    // While expanded the toggle stays, to allow folding again. Folded, it appears only if
    // something was left out: with seven projects and the seventh selected, nothing is, and there
    // is no toggle.
    if (expanded_ || visible.size() < projects_.size()) {
        auto* toggle = new QToolButton(this);
        toggle->setAutoRaise(true);
        toggle->setText(expanded_ ? QStringLiteral("Fewer \u25B4")
                                  : QStringLiteral("%1 more \u25B8").arg(projects_.size() - visible.size()));
        toggle->setToolTip(expanded_ ? QStringLiteral("Show the most active projects")
                                     : QStringLiteral("Show every project in this view"));
        toggle->setFixedHeight(25);
        connect(toggle, &QToolButton::clicked, this, [this] {
            expanded_ = !expanded_;
            rebuild();
        });
        layout()->addWidget(toggle);
    }
    updateGeometry();
}

}  // namespace quorlex::board
