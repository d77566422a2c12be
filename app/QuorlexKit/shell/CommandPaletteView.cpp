/*
 * Shows the search palette as a panel on a dimmed backdrop and keeps it in step with the store.
 * Typed text goes to the store, whose change signals lead to storeChanged() and refresh(); that
 * lists the workspace at once for an empty query or starts a worker search, and install() brings
 * the results to render(). `current_` is the request being answered and `rendered_` the one the
 * matches belong to; rows show only while the two are equal. A new search cancels the one before
 * it, and results are dropped unless their request is still the store's.
 */
#include "shell/CommandPaletteView.hpp"

#include <algorithm>
#include <atomic>

#include <QAbstractListModel>
#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "client/WorkerPools.hpp"
#include "shell/PaletteSearchField.hpp"
#include "shell/StoreShellModel.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/Painting.hpp"
#include "ui/ShortcutText.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::shell {

using store::CommandPaletteItem;
using store::PaletteSearchRequest;

namespace {

// Counts over all palettes, from a search's start until its callback has returned, so a cancelled
// search counts until its worker ends.
std::atomic<int> runningSearchCount{0};

constexpr qreal panelRadius = 9;
constexpr qreal rowRadius = 4;
constexpr int rowInsetX = 10;
constexpr int rowInsetY = 6;
constexpr int rowSpacing = 10;
constexpr int symbolBox = 18;
constexpr int titleSize = 13;
constexpr int captionSize = 10;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The non-empty values among title, category and subtitle, as rows are read out.
QString spokenText(const CommandPaletteItem& item) {
    QStringList parts;
    for (const std::string* part : {&item.title, &item.category, &item.subtitle})
        if (!part->empty()) parts << qt(*part);
    return parts.join(QStringLiteral(", "));
}

}  // namespace

// The rows of the list: the shown entries and which one is selected. Views build only the
// rows they paint, so a long result list costs nothing beyond what is on screen.
class PaletteResultModel : public QAbstractListModel {
  public:
    enum Role { itemRole = Qt::UserRole + 1, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    void setItems(const std::vector<CommandPaletteItem>& items, const std::optional<std::string>& selected) {
        beginResetModel();
        items_ = items;
        selected_ = selected;
        endResetModel();
    }
    // The old row is looked up before `selected_` changes, since afterwards nothing tells which
    // row to repaint. Just those two rows are announced; an id not in the list gives -1 and is
    // skipped.
    void setSelected(const std::optional<std::string>& selected) {
        const int before = rowOf(selected_);
        selected_ = selected;
        for (int row : {before, rowOf(selected_)})
            if (row >= 0) emit dataChanged(index(row), index(row));
    }
    int rowOf(const std::optional<std::string>& id) const {
        if (!id) return -1;
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [&](const CommandPaletteItem& item) { return item.id == *id; });
        return found == items_.end() ? -1 : int(found - items_.begin());
    }
    const CommandPaletteItem* item(int row) const {
        return row >= 0 && row < int(items_.size()) ? &items_[std::size_t(row)] : nullptr;
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const CommandPaletteItem* entry = item(index.row());
        if (!entry) return {};
        const bool selected = selected_ && entry->id == *selected_;
        switch (role) {
            case Qt::DisplayRole: return qt(entry->title);
            case Qt::AccessibleTextRole: return spokenText(*entry);
            case Qt::ToolTipRole:
                return selected ? QVariant(QStringLiteral("Open selection (Return)")) : QVariant();
            case selectedRole: return selected;
            default: return {};
        }
    }

  private:
    std::vector<CommandPaletteItem> items_;
    std::optional<std::string> selected_;
};

namespace {

// Items name their keys the way the menus write them with Command ("⌘1"); here Command is Ctrl.
QString shownShortcut(const std::string& hint) {
    const QString text = QString::fromStdString(hint);
    const QString command = QStringLiteral("\u2318");
    if (!text.startsWith(command)) return text;
    // "⌘1" becomes "Ctrl+1" before it is made a key sequence; a hint without the leading sign was
    // already returned as it is.
    return ui::shortcutText(QKeySequence(QStringLiteral("Ctrl+") + text.mid(command.size())));
}

// One row: symbol, title over subtitle, the shortcut or category, and on the selected row the
// Return hint, on a faint outline of the primary colour.
class PaletteRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const PaletteResultModel*>(index.model());
        const CommandPaletteItem* item = model->item(index.row());
        int height = QFontMetrics(ui::uiFont(titleSize)).height();
        if (item && !item->subtitle.empty()) height += 2 + QFontMetrics(ui::uiFont(captionSize)).height();
        return {option.rect.width(), std::max(height, symbolBox) + 2 * rowInsetY};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const PaletteResultModel*>(index.model());
        const CommandPaletteItem* item = model->item(index.row());
        if (!item) return;
        const bool selected = index.data(PaletteResultModel::selectedRole).toBool();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (selected) {
            const QColor tint = ui::Theme::color(ui::SystemColor::primary, 0.09);
            painter->fillPath(ui::continuousRoundedRect(row, rowRadius), tint);
        }
        const QColor secondary = ui::Theme::color(ui::SystemColor::secondary);
        QRect content = option.rect.adjusted(rowInsetX, rowInsetY, -rowInsetX, -rowInsetY);

        const QRect symbol(content.left(), content.center().y() - symbolBox / 2, symbolBox, symbolBox);
        if (ui::hasSymbol(qt(item->symbolName))) {
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            const QPixmap glyph = ui::symbolPixmap(qt(item->symbolName), 12, secondary, ratio);
            // The pixmap is made for the device's pixel ratio but placed in logical units: 24
            // pixels at ratio 2 are drawn 12 wide. Without the division the glyph would sit off
            // centre on dense screens.
            const QSizeF size = QSizeF(glyph.size()) / glyph.devicePixelRatio();
            painter->drawPixmap(QPointF(symbol.center().x() - size.width() / 2 + 0.5,
                                        symbol.center().y() - size.height() / 2 + 0.5), glyph);
        }
        content.setLeft(symbol.right() + 1 + rowSpacing);

        // Trailing texts first, so the title yields its width to them.
        const QFont caption = ui::uiFont(captionSize);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(secondary);
        if (selected) {
            const QString hint = ui::modalKeyGlyph(ui::ModalKey::primary);
            const QFont hintFont = ui::ModalKeyHint::font();
            const int width = QFontMetrics(hintFont).horizontalAdvance(hint);
            painter->setFont(hintFont);
            // QRect's right() is the last column inside, hence the + 1: with right() at 99 and a
            // width of 10 the box starts at 90 and ends at 99. Each trailing text then moves the
            // right edge of `content` in, so the next one ends left of it.
            painter->drawText(QRect(content.right() - width + 1, content.top(), width, content.height()),
                              Qt::AlignRight | Qt::AlignVCenter, hint);
            content.setRight(content.right() - width - rowSpacing);
            painter->setFont(caption);
        }
        const QString trailing =
            item->shortcutHint ? shownShortcut(*item->shortcutHint) : qt(item->category);
        const int trailingWidth = captionMetrics.horizontalAdvance(trailing);
        painter->drawText(QRect(content.right() - trailingWidth + 1, content.top(), trailingWidth, content.height()),
                          Qt::AlignRight | Qt::AlignVCenter, trailing);
        content.setRight(content.right() - trailingWidth - 12);

        const QFont titleFont = ui::uiFont(titleSize);
        const QFontMetrics titleMetrics(titleFont);
        const int titleHeight = titleMetrics.height();
        // Title and subtitle are centred as one block: heights of 16 and 12 make 16 + 2 + 12 = 30,
        // which starts 15 above the middle and is then moved down by 1.
        const int block = item->subtitle.empty() ? titleHeight : titleHeight + 2 + captionMetrics.height();
        const int top = content.center().y() - block / 2 + 1;
        painter->setFont(titleFont);
        painter->setPen(ui::Theme::color(ui::SystemColor::primary));
        painter->drawText(QRect(content.left(), top, content.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(qt(item->title), Qt::ElideRight, content.width()));
        if (!item->subtitle.empty()) {
            painter->setFont(caption);
            painter->setPen(secondary);
            painter->drawText(QRect(content.left(), top + titleHeight + 2, content.width(), captionMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              captionMetrics.elidedText(qt(item->subtitle), Qt::ElideRight, content.width()));
        }
        painter->restore();
    }
};

// The list keeps its rows 5 clear of the panel on every side.
class PaletteList : public QListView {
  public:
    explicit PaletteList(QWidget* parent) : QListView(parent) { setViewportMargins(5, 5, 5, 5); }
};

// Ours, so the panel's rounded outline and its fill come from the theme.
class PalettePanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintTintedShape(painter, QRectF(rect()), panelRadius, palette().color(QPalette::Window),
                             ui::Theme::color(ui::SystemColor::primary, 0.18), 1.0);
    }
};

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette colors = line->palette();
    colors.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::primary, 0.12));
    line->setPalette(colors);
    return line;
}

}  // namespace

// One search: the request it answers and the flag that tells its worker to give up.
struct CommandPaletteView::Search {
    PaletteSearchRequest request;
    // Shared with the worker's closure, so the flag stays valid after the view has let go of the
    // search or been destroyed.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

namespace {

struct SearchOutput {
    std::vector<CommandPaletteItem> index;
    std::vector<CommandPaletteItem> results;
};

// Runs `work` on a worker and hands its output to `done` back on this thread.
QCoro::Task<void> runSearch(std::function<SearchOutput()> work, std::function<void(SearchOutput)> done) {
    // Both functions are parameters by value, so the coroutine's frame owns them and they outlive
    // the call in refresh(), which does not wait for the task.
    ++runningSearchCount;
    SearchOutput output = co_await client::onWorker(client::WorkPriority::userInitiated, std::move(work));
    done(std::move(output));
    --runningSearchCount;
}

}  // namespace

// Takes the store's request as it stands and renders before searching, so a query already typed
// first shows the waiting text. For an empty query refresh() fills the list before the constructor
// returns.
CommandPaletteView::CommandPaletteView(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), focus_(std::make_shared<PaletteInputFocus>()) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Search workspace"));
    buildPanel();
    // Escape anywhere in the panel closes it, not only in the field.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel_);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CommandPaletteView::dismiss);

    for (auto signal : {&store::QuorAppStore::connectionChanged, &store::QuorAppStore::snapshotChanged,
                        &store::QuorAppStore::selectionChanged, &store::QuorAppStore::paletteChanged})
        connect(&store_, signal, this, &CommandPaletteView::storeChanged);
    for (auto signal : {&store::BoardStore::boardChanged, &store::BoardStore::boardHistoryChanged})
        connect(&store_.boardSection(), signal, this, &CommandPaletteView::storeChanged);
    current_ = store_.palette().paletteSearchRequest();
    field_->setQuery(qt(current_.query));
    render();
    refresh(current_);
}

// The store must still be alive here, because the clean-up clears its query. If handleDisappear()
// has already run, this call does nothing.
CommandPaletteView::~CommandPaletteView() { handleDisappear(); }

int CommandPaletteView::runningSearches() { return runningSearchCount.load(); }

void CommandPaletteView::buildPanel() {
    panel_ = new PalettePanel(this);
    panel_->setAccessibleName(QStringLiteral("Search workspace"));
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 9, 16, 9);
    searchRow->setSpacing(10);
    auto* magnifier = new QLabel(panel_);
    magnifier->setPixmap(ui::symbolPixmap(QStringLiteral("magnifyingglass"), 15,
                                          ui::Theme::color(ui::SystemColor::secondary), devicePixelRatioF()));
    magnifier->setAccessibleName(QString());
    searchRow->addWidget(magnifier);
    field_ = new PaletteSearchField(focus_, panel_);
    searchRow->addWidget(field_, 1);
    // The edit goes to the store alone; a search starts when the store's change signal comes back
    // to storeChanged().
    connect(field_, &PaletteSearchField::queryEdited, this,
            [this](const QString& text) { store_.palette().setCommandPaletteQuery(text.toStdString()); });
    connect(field_, &PaletteSearchField::moveRequested, this, &CommandPaletteView::moveSelection);
    connect(field_, &PaletteSearchField::submitRequested, this, &CommandPaletteView::submit);
    connect(field_, &PaletteSearchField::cancelRequested, this, &CommandPaletteView::dismiss);
    auto* close = new QPushButton(ui::modalKeyGlyph(ui::ModalKey::cancel), panel_);
    close->setFlat(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->setFont(ui::ModalKeyHint::font());
    close->setMinimumHeight(22);
    close->setStyleSheet(QStringLiteral("QPushButton { padding: 0 4px; border: none; }"));
    QPalette closeColors = close->palette();
    closeColors.setColor(QPalette::ButtonText, ui::Theme::color(ui::SystemColor::secondary));
    close->setPalette(closeColors);
    close->setAccessibleName(QStringLiteral("Close search"));
    close->setToolTip(QStringLiteral("Close search (Esc)"));
    connect(close, &QPushButton::clicked, this, &CommandPaletteView::dismiss);
    closeButton_ = close;
    searchRow->addWidget(close);
    column->addLayout(searchRow);
    column->addWidget(divider(panel_));

    listArea_ = new QStackedWidget(panel_);
    listArea_->setFixedHeight(listHeight);
    auto* placeholderPage = new QWidget(listArea_);
    auto* placeholderColumn = new QVBoxLayout(placeholderPage);
    placeholderColumn->setContentsMargins(5 + 14, 5 + 14, 5 + 14, 5 + 14);
    placeholder_ = new QLabel(placeholderPage);
    placeholder_->setFont(ui::uiFont(titleSize));
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholderColumn->addWidget(placeholder_);
    placeholderColumn->addStretch(1);
    // Page 0 is the placeholder and page 1 the list; render() switches by these numbers, so the
    // order of the two addWidget() calls matters.
    listArea_->addWidget(placeholderPage);

    list_ = new PaletteList(listArea_);
    model_ = new PaletteResultModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new PaletteRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off: the selected row comes from the model's `selectedRole` and
    // is painted by the delegate.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // The caret stays in the field; the list is steered from there.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const CommandPaletteItem* item = model_->item(index.row())) choose(*item);
    });
    listArea_->addWidget(list_);
    column->addWidget(listArea_);

    statusRow_ = new QWidget(panel_);
    auto* statusColumn = new QVBoxLayout(statusRow_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(0);
    statusColumn->addWidget(divider(statusRow_));
    status_ = new QLabel(statusRow_);
    status_->setFont(ui::uiFont(captionSize));
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setContentsMargins(16, 6, 16, 6);
    statusColumn->addWidget(status_);
    column->addWidget(statusRow_);
}

// A window narrower than both side margins gets width 0 rather than a negative one. The height is
// the panel's size hint, so this must run again whenever the status row appears or goes, which
// render() sees to.
void CommandPaletteView::layoutPanel() {
    const int width = std::max(0, std::min(panelMaxWidth, this->width() - 2 * panelSideMargin));
    const int height = panel_->sizeHint().height();
    panel_->setGeometry((this->width() - width) / 2, panelTop, width, height);
}

void CommandPaletteView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanel();
}

void CommandPaletteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.18)));
    // A soft shadow under the panel, 7 down: rings of falling opacity stand in for a blur.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF shadow = QRectF(panel_->geometry()).translated(0, 7);
    // Eight rings, each with alpha 255 * 0.16 / 8 rounded to 5, reach from 16 pixels beyond the
    // shadow's outline down to 2. They overlap, so the shade adds up towards the panel. The panel
    // is a child widget, painted after this, and covers the middle.
    constexpr int rings = 8;
    for (int ring = rings; ring >= 1; --ring) {
        const qreal spread = 16.0 * ring / rings;
        painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.16 / rings)));
        painter.drawPath(ui::continuousRoundedRect(shadow.adjusted(-spread, -spread, spread, spread),
                                                   panelRadius + spread));
    }
}

void CommandPaletteView::mousePressEvent(QMouseEvent* event) {
    // The backdrop: a click beside the panel closes the palette.
    if (event->button() == Qt::LeftButton && !panel_->geometry().contains(event->position().toPoint())) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Asks the store for its request now, while `current_` is the one this view last took up; the two
// can differ when a search ends.
bool CommandPaletteView::isCurrent(const PaletteSearchRequest& request) const {
    return store_.palette().paletteSearchRequest() == request;
}

void CommandPaletteView::storeChanged() {
    // Closed: the root window takes this view away on its next turn; nothing more to search.
    if (disappeared_ || !store_.palette().isCommandPalettePresented()) return;
    field_->setQuery(qt(store_.palette().commandPaletteQuery()));
    PaletteSearchRequest request = store_.palette().paletteSearchRequest();
    // Compared before `current_` is overwritten. An equal request still renders, since the board's
    // loading state or error may have changed, but starts no search, which would cancel the one
    // under way for nothing.
    const bool changed = !(request == current_);
    current_ = std::move(request);
    render();
    if (changed) refresh(current_);
}

// Rows of an older request are hidden instead of left standing, so a click cannot open an entry of
// the previous query. The panel is laid out last, once the status row's visibility is settled.
void CommandPaletteView::render() {
    const bool showing = rendered_ && *rendered_ == current_;
    std::vector<CommandPaletteItem> shown = showing ? matches_ : std::vector<CommandPaletteItem>{};
    // Equal rows need only the selection moved, which spares the view a full reset. `shown_` and
    // the model are set together, so a row number from the model also indexes `shown_`.
    if (shown == shown_) {
        model_->setSelected(selectedID_);
    } else {
        shown_ = std::move(shown);
        model_->setItems(shown_, selectedID_);
    }
    const bool queried = !current_.query.empty();
    if (shown_.empty()) {
        // An empty list means "No results" only once the answer is in and, for a typed query, the
        // board's history is no longer loading.
        const bool searching = !showing || (queried && store_.boardSection().loadingHistory());
        placeholder_->setText(searching ? QStringLiteral("Searching…") : QStringLiteral("No results"));
        listArea_->setCurrentIndex(0);
    } else {
        listArea_->setCurrentIndex(1);
        const int row = model_->rowOf(selectedID_);
        if (row >= 0) list_->scrollTo(model_->index(row), QAbstractItemView::EnsureVisible);
    }
    const auto& error = store_.boardSection().historyError();
    // The row needs a typed query whose answer is shown, since the empty query does not search the
    // board. While records load, that text wins over an error.
    const bool status = showing && queried && (store_.boardSection().loadingHistory() || error.has_value());
    statusRow_->setVisible(status);
    if (status)
        status_->setText(store_.boardSection().loadingHistory() ? QStringLiteral("Searching earlier Board records…")
                                                 : qt(error.value_or(std::string())));
    layoutPanel();
}

// Steps stop at the ends and do not wrap: of 5 rows, row 4 plus 1 stays 4, and row 1 minus 3 gives
// 0. With no selected row, counting starts at row 0.
void CommandPaletteView::moveSelection(int step) {
    if (shown_.empty()) return;
    const int found = model_->rowOf(selectedID_);
    const int last = int(shown_.size()) - 1;
    const int target = std::clamp((found < 0 ? 0 : found) + step, 0, last);
    const CommandPaletteItem& item = shown_[std::size_t(target)];
    selectedID_ = item.id;
    model_->setSelected(selectedID_);
    list_->scrollTo(model_->index(target), QAbstractItemView::EnsureVisible);
    announcement_ = spokenText(item);
    // Screen readers follow the list's focused row; the field keeps the keyboard.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(list_, QAccessible::Focus);
        event.setChild(target);
        QAccessible::updateAccessibility(&event);
    }
}

// Return has three outcomes. If the client, revision or workspace differs from what the view last
// took up, it is dropped, since the list describes another state. If the rows answer the store's
// present request, the selected one is confirmed. Otherwise the query is ahead of the view or its
// search is still running, and the request is remembered for install().
void CommandPaletteView::submit() {
    const PaletteSearchRequest now = store_.palette().paletteSearchRequest();
    if (now.client != current_.client || now.revision != current_.revision || !(now.workspace == current_.workspace)) {
        pendingReturn_.reset();
        return;
    }
    if (rendered_ && *rendered_ == now && current_.query == now.query) {
        const int row = model_->rowOf(selectedID_);
        if (row < 0) return;
        confirm(shown_[std::size_t(row)].action, current_);
        return;
    }
    // The results for what was just typed are not in yet: Return waits for them.
    pendingReturn_ = now;
}

// A click acts only on rows that answer the current request and, unlike Return, is not kept for
// later.
void CommandPaletteView::choose(const CommandPaletteItem& item) {
    if (!rendered_ || !(*rendered_ == current_)) return;
    confirm(item.action, current_);
}

bool CommandPaletteView::confirm(const store::CommandPaletteAction& action, const PaletteSearchRequest& request) {
    // Copies: carrying the action out changes the store, and so this view's lists.
    const store::CommandPaletteAction chosen = action;
    const PaletteSearchRequest listed = request;
    // Confirming may end in this view being deleted, so members are touched afterwards only if the
    // guard still holds it.
    QPointer<CommandPaletteView> self(this);
    const bool accepted = store_.palette().confirmPaletteSelection(chosen, listed);
    // After an accepted action handleDisappear() leaves the focus alone, so it is not pulled away
    // from where the action put it.
    if (accepted && self) restoreOnDismiss_ = false;
    return accepted;
}

// Changes only the store; the view stays until its owner removes it, and the clean-up is left to
// handleDisappear().
void CommandPaletteView::dismiss() { store_.palette().setCommandPalettePresented(false); }

void CommandPaletteView::refresh(const PaletteSearchRequest& request) {
    // The old search is cancelled before anything else, also when the new query needs no worker:
    // its matching is told to stop, and finishSearch() will ignore what it returns.
    if (search_) search_->cancelled->store(true);
    search_.reset();
    const QString trimmed = qt(request.query).trimmed();
    if (trimmed.isEmpty()) {
        // The empty query lists the workspace at once and never touches the board.
        install(store::CommandPaletteEngine::matches(std::string(), request.workspace, {}), request);
        return;
    }
    if (!isCurrent(request)) return;
    std::optional<std::vector<CommandPaletteItem>> cached;
    // The index depends on the client and board revision, not on the query: once a search for "a"
    // has finished, one for "ab" on the same revision skips the indexing.
    if (indexedClient_ && indexedClient_ == request.client && indexedRevision_ == request.revision)
        cached = boardIndex_;
    std::vector<store::BoardEntry> entries;
    // The entries are copied on this thread so that the worker need not read the store. Without a
    // revision or a connected board the list stays empty, and an index built from it has no board
    // entries to offer.
    if (request.revision && store_.snapshot().board.connected) {
        entries = store_.boardSection().catalog().entries;
    }
    auto search = std::make_shared<Search>();
    search->request = request;
    search_ = search;
    // The closure owns all it uses and does not refer to the view, so it can go on running after
    // the view is gone. It is mutable so that the cached index can be moved out instead of copied
    // again.
    auto work = [cached = std::move(cached), entries = std::move(entries), query = request.query,
                 workspace = request.workspace, cancelled = search->cancelled]() mutable {
        SearchOutput output;
        output.index = cached ? std::move(*cached) : store::CommandPaletteEngine::boardArchiveItems(entries);
        output.results = store::CommandPaletteEngine::matches(query, workspace, output.index,
                                                              [&cancelled] { return cancelled->load(); });
        return output;
    };
    // The callback keeps the search alive but not the view; if the view has been deleted
    // meanwhile, the output is dropped.
    QPointer<CommandPaletteView> self(this);
    runSearch(std::move(work), [self, search](SearchOutput output) {
        if (self) self->finishSearch(search, std::move(output.index), std::move(output.results));
    });
}

// The cancelled flag catches a search replaced by a newer one, and the request check one overtaken
// by a store change this view has not taken up yet. The index is kept only past both, labelled
// with its client and revision, which refresh() compares before using it again.
void CommandPaletteView::finishSearch(const std::shared_ptr<Search>& search, std::vector<CommandPaletteItem> index,
                                      std::vector<CommandPaletteItem> results) {
    if (search->cancelled->load() || disappeared_) return;
    if (!isCurrent(search->request)) return;
    indexedClient_ = search->request.client;
    boardIndex_ = std::move(index);
    indexedRevision_ = search->request.revision;
    install(std::move(results), search->request);
}

void CommandPaletteView::install(std::vector<CommandPaletteItem> results, const PaletteSearchRequest& request) {
    if (!isCurrent(request)) return;
    // With the query unchanged, a selection still among the results survives, so a board update
    // does not move it; a new query selects the first result. With "b" selected, the new list "x,
    // a, b" keeps "b" for the same query and takes "x" for another.
    const bool keep = lastQuery_ == request.query && selectedID_ &&
                      std::any_of(results.begin(), results.end(),
                                  [&](const CommandPaletteItem& item) { return item.id == *selectedID_; });
    // Settled before `results` is moved into `matches_`, after which it can no longer be read
    // here.
    if (!keep) selectedID_ = results.empty() ? std::nullopt : std::optional(results.front().id);
    lastQuery_ = request.query;
    matches_ = std::move(results);
    rendered_ = request;
    current_ = request;
    render();
    if (!pendingReturn_) return;
    // A waiting Return belongs to one exact request; results for a different one drop it instead
    // of opening an entry the user did not ask for.
    const bool returnFor = *pendingReturn_ == request;
    // Cleared before confirm(), because confirming changes the store and could lead back here,
    // where the same Return would act twice.
    pendingReturn_.reset();
    if (!returnFor || !selectedID_) return;
    const auto chosen = std::find_if(matches_.begin(), matches_.end(),
                                     [&](const CommandPaletteItem& item) { return item.id == *selectedID_; });
    if (chosen != matches_.end()) confirm(chosen->action, request);
}

// Can be called more than once; the flag lets only the first call act. It is raised before the
// query is cleared, because that change can signal storeChanged(), which must then do nothing.
void CommandPaletteView::handleDisappear() {
    if (disappeared_) return;
    disappeared_ = true;
    if (search_) search_->cancelled->store(true);
    search_.reset();
    store_.palette().setCommandPaletteQuery(std::string());
    if (!restoreOnDismiss_) return;
    // After the palette has left the window, so the focus does not land back in it.
    QTimer::singleShot(0, qApp, [focus = focus_] { focus->restore(); });
}

// The palette over the store; the root window lays it over its content.
QWidget* StoreShellModel::makeCommandPalette(QWidget* parent) { return new CommandPaletteView(store_, parent); }

}  // namespace quorlex::shell
