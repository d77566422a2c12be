/*
 * Builds the pane for the board store's selected record and keeps it in step with the store. Both
 * store signals lead to refresh(), which compares the store's state with shown_ and shownThread_
 * and then leaves the page alone, swaps the thread's part, or builds a new page through body().
 * The old page still exists while its successor is being built, so fieldGrid() and taskActivity()
 * can move their reusable widgets across before the scroll area deletes it. Widgets that may go
 * with a page are held in QPointers, which turn null by themselves.
 */
#include "board/BoardRecordDetail.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "board/BoardQuestionSection.hpp"
#include "board/BoardRecordFields.hpp"
#include "board/BoardReadouts.hpp"
#include "board/BoardTaskActivityView.hpp"
#include "board/BoardViewStyle.hpp"
#include "store/StoreContinuations.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/BusyBar.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::board {

namespace {

// The size is passed along, so a text with a zero byte in it is not cut short there; bytes that
// are not valid UTF-8 become replacement characters.
QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* label(const QString& s, int pixels, bool bold, QWidget* parent, bool secondary = false) {
    return textLine(s, pixels, bold, parent, secondary);
}

QLabel* mediumLabel(const QString& s, int pixels, QWidget* parent, bool secondary = false) {
    auto* l = label(s, pixels, false, parent, secondary);
    QFont f = l->font();
    f.setWeight(QFont::Medium);
    l->setFont(f);
    return l;
}

// The width of a label's text on one line, or a huge one for a text of several lines.
int oneLineWidth(const QLabel& l) {
    // Half of the largest int, so that callers can add their spare pixel without overflow and the
    // text still counts as too wide for a line.
    if (l.text().contains(u'\n')) return std::numeric_limits<int>::max() / 2;
    return l.fontMetrics().horizontalAdvance(l.text());
}

// A short text needs no wrapping: a label that does not wrap is not asked its height for every width.
void keepOnOneLine(QLabel& l, int width) {
    // A pixel to spare: the advance is rounded, the line breaking is not.
    if (oneLineWidth(l) + 1 < width) l.setWordWrap(false);
}

QWidget* divider(QWidget* parent) { return new DividerLine(parent); }

}  // namespace

BoardRecordDetail::BoardRecordDetail(store::BoardStore& board, QWidget* parent)
    : QWidget(parent), board_(board) {
    setObjectName(QStringLiteral("boardRecordDetail"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(39);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    heading_ = label(QString(), 12, true, header);
    row->addWidget(heading_, 1);
    close_ = new QToolButton(header);
    close_->setAutoRaise(true);
    close_->setToolTip(QStringLiteral("Close this record and return to the list (Esc)"));
    connect(close_, &QToolButton::clicked, this, &BoardRecordDetail::closeRequested);
    row->addWidget(close_);
    column->addWidget(header);
    column->addWidget(divider(this));
    scroll_ = new QScrollArea(this);
    // The page takes the width of the viewport, and with no horizontal bar a long text has to wrap
    // rather than run out to the side.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);
    // compact_ already starts as false; compactSet_ is what lets this first call through, and
    // without the call the close button would have no icon or accessible name.
    setCompact(false);
    // The two signals may arrive for changes that do not touch this record; refresh() compares
    // before it builds, so such a call costs little.
    connect(&board_, &store::BoardStore::changed, this, &BoardRecordDetail::refresh);
    connect(&board_, &store::BoardStore::metricsChanged, this, &BoardRecordDetail::refresh);
    refresh();
}

void BoardRecordDetail::setCompact(bool compact) {
    // Each opening sets it; the icon is read from its file only when it changes.
    if (compactSet_ && compact == compact_) return;
    compactSet_ = true;
    compact_ = compact;
    close_->setIcon(ui::symbolIcon(compact ? QStringLiteral("chevron.left") : QStringLiteral("xmark")));
    close_->setText(compact ? QStringLiteral("Back to list") : QString());
    close_->setToolButtonStyle(compact ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    close_->setAccessibleName(compact ? QStringLiteral("Back to list") : QStringLiteral("Close details"));
}

void BoardRecordDetail::focusBack() { close_->setFocus(Qt::OtherFocusReason); }

// Only a bare Escape closes, and closing is only a request: the pane emits the signal and leaves
// hiding itself to whoever is connected. Other keys take QWidget's usual path.
void BoardRecordDetail::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

// With nothing selected the pane keeps its last content. Otherwise there are three outcomes:
// nothing differs and it returns; only the thread's reading differs and that part alone is
// replaced; or the record, a revision or the observed state differs and the whole page is built
// again. The cached state is updated before building, since body() reads shown_.
void BoardRecordDetail::refresh() {
    const auto& id = board_.selectedRecordID();
    if (!id) return;
    // Nothing a link starts may run beside a board action.
    if (links_) links_->setEnabled(!board_.boardActivity());
    const BoardThreadReadResult* thread = board_.selectedThread();
    // Holds copies, not pointers into the store, so the next call can compare against what was
    // really drawn even after the store has replaced its data.
    Shown now{*id, board_.catalogRevision(), board_.metricsRevision(), board_.observedEntry()};
    ShownThread nowThread{thread ? std::optional(*thread) : std::nullopt, board_.threadReadError()};
    if (now == shown_ && nowThread == shownThread_) return;
    shownThread_ = std::move(nowThread);
    // The record's part is unchanged here, so scroll position, field rows and task view stay as
    // they are. Without a thread part or a page to put it in, control falls through to a full
    // build.
    if (now == shown_ && threadPart_ && scroll_->widget()) {
        auto* column = static_cast<QVBoxLayout*>(scroll_->widget()->layout());
        // The index is taken while the old part is still in the layout. The new part goes in at
        // that place and pushes the old one down, and then deleting the old one also takes it out
        // of the layout.
        const int at = column->indexOf(threadPart_);
        QWidget* part = threadPart(scroll_->widget());
        column->insertWidget(at, part);
        delete threadPart_;
        threadPart_ = part;
        if (activity_) activity_->setThreadRoot(thread ? std::optional(thread->root) : std::nullopt);
        return;
    }
    shown_ = std::move(now);
    // Read before recordID_ is overwritten below, as are the unfolded groups: both carry over only
    // when the same record is drawn again. Another record starts at the top with its groups
    // folded.
    const int scrolled = scroll_->widget() && recordID_ == text(*id) ? scroll_->verticalScrollBar()->value() : 0;
    if (recordID_ != text(*id)) disclosed_.clear();
    recordID_ = text(*id);
    heading_->setText(text(detailTitle(shown_->displayed ? &*shown_->displayed : nullptr)));
    // body() runs to its end first, and setWidget() then deletes the previous page. Anything to be
    // kept from that page must have been given a new parent by then.
    scroll_->setWidget(body());
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* BoardRecordDetail::body() {
    // Made in place: a page moved into the window afterwards has every field's focus link
    // spliced into the window's chain one at a time.
    auto* page = new QWidget(scroll_->viewport());
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The fields show the observed state; the activity follows the record as catalogued.
    const BoardEntry* entry = shown_ && shown_->displayed ? &*shown_->displayed : nullptr;
    const BoardEntry* catalogued = board_.selectedEntry();
    // Only taskExtras() sets these two. Without the reset, a record that is not a task would still
    // report the previous task's pull request, and refresh() would go on switching a row of the
    // old page.
    pullRequest_.clear();
    links_ = nullptr;
    if (entry) {
        auto* title = label(text(entry->title), 13, true, page);
        title->setObjectName(QStringLiteral("recordTitle"));
        column->addWidget(title);
        if (catalogued && catalogued->kind == "task") column->addWidget(taskActivity(*catalogued, page));
        std::optional<BoardMeasurements> figures;
        // The figures are optional at two points: the store may have no row for this id and
        // channel, and fromRow() throws on a malformed one. In both cases recordFields() gets a
        // null pointer and the record is still shown.
        if (const Json* row = board_.measurementRow(entry->id, entry->channel)) {
            try {
                figures = BoardMeasurements::fromRow(*row);
            } catch (const std::exception&) {
                // A row that does not read shows no figures.
            }
        }
        column->addWidget(fieldGrid(*entry, recordFields(*entry, figures ? &*figures : nullptr, &board_.deviceLabels()), page));
        if (entry->task) taskExtras(*entry, *entry->task, column, page);
        if (entry->kind == "task") column->addWidget(new BoardPrivateQuestions(board_, entry->id, page));
    }
    // Remembered so that refresh() can later swap this part alone. It is built even without an
    // entry, so the loading or error state shows in that case too.
    threadPart_ = threadPart(page);
    column->addWidget(threadPart_);
    auto* copy = style::linkButton(QStringLiteral("Copy record ID"), page);
    copy->setObjectName(QStringLiteral("copyRecordID"));
    QFont captionFont = copy->font();
    captionFont.setPixelSize(10);
    copy->setFont(captionFont);
    connect(copy, &QPushButton::clicked, this, &BoardRecordDetail::copyRecordID);
    column->addWidget(copy, 0, Qt::AlignLeft);
    column->addStretch(1);
    return page;
}

// Returns the field rows for this entry, reused when an earlier record had the same labels and
// marks in the same order. grids_ is ordered by last use, and its front is the set being shown.
// First every set goes to the shelf, then a matching one is fetched or a new one built, and last
// the values are written in, by the same code for both cases.
QWidget* BoardRecordDetail::fieldGrid(const BoardEntry& entry, const std::vector<FieldRow>& fields, QWidget* page) {
    std::vector<std::pair<std::string, FieldRow::Mark>> shape;
    shape.reserve(fields.size());
    for (const auto& field : fields) shape.emplace_back(field.label, field.mark);
    // A widget without a parent that is never shown. It owns the sets waiting on it, so they are
    // destroyed with the pane.
    if (!shelf_) shelf_ = std::make_unique<QWidget>();
    // Rows left in a page built without them went with it.
    std::erase_if(grids_, [](const FieldGrid& g) { return !g.holder; });
    // This also takes the rows out of the page still on screen, which is about to be deleted; left
    // there, they would be lost and their set dropped at the next build.
    for (auto& g : grids_)
        if (g.holder && g.holder->parent() != shelf_.get()) g.holder->setParent(shelf_.get());
    auto found = std::find_if(grids_.begin(), grids_.end(), [&](const FieldGrid& g) { return g.shape == shape; });
    if (found != grids_.end()) {
        // Moves the match to the front and keeps the order of the others: with sets A, B, C and a
        // match on C, the list becomes C, A, B.
        std::rotate(grids_.begin(), found, found + 1);
        grids_.front().holder->setParent(page);
        grids_.front().holder->show();  // a new parent hides it
    } else {
        constexpr std::size_t kept = 6;
        // Sets are added one at a time, so the size cannot step over the limit. The back is the
        // one unused for longest, and its holder is deleted here because dropping the entry frees
        // no widget.
        if (grids_.size() == kept) {
            delete grids_.back().holder;
            grids_.pop_back();
        }
        grids_.insert(grids_.begin(), FieldGrid{});
        auto& rows = grids_.front();
        rows.shape = std::move(shape);
        auto* holder = new QWidget(page);
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(5);
        std::vector<QLabel*> captions;
        captions.reserve(fields.size());
        int captionWidth = 0;
        for (const auto& field : fields) {
            auto* caption = label(text(field.label), 12, false, holder, true);
            // The widest caption sets the width of the first column, and so what is left for the
            // values.
            captionWidth = std::max(captionWidth, oneLineWidth(*caption));
            captions.push_back(caption);
        }
        int r = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto& field = fields[i];
            // Half of the pane inside its margins: (320 - 32) / 2 = 144 pixels. With the spare
            // pixel, a caption up to 142 pixels wide stays on one line.
            keepOnOneLine(*captions[i], (paneWidth - 32) / 2);
            grid->addWidget(captions[i], r, 0, Qt::AlignTop | Qt::AlignLeft);
            auto* value = label(QString(), 12, false, holder);
            value->setObjectName(QStringLiteral("field:") + text(field.label));
            // One label for each field, in field order. The loop that fills in the values relies
            // on this, as it pairs rows.values[i] with fields[i].
            rows.values.push_back(value);
            if (field.mark == FieldRow::Mark::status) {
                grid->addWidget(statusValue(value, holder), r++, 1, Qt::AlignTop);
                // The search works only after statusValue() has put the dot below the holder. The
                // pointer is a plain one, valid as long as the holder is.
                rows.dot = holder->findChild<QLabel*>(QStringLiteral("statusDot"));
                continue;
            }
            grid->addWidget(value, r++, 1, Qt::AlignTop);
        }
        grid->setColumnStretch(1, 1);
        rows.holder = holder;
        // The 32 is the page's left and right margins, the 10 the space between the columns. With
        // a scroll bar of 14 and captions 80 wide, 320 - 32 - 14 - 10 - 80 leaves 184 for a value.
        // A status loses 12 more to its dot and the gap after it, which leaves 172.
        rows.valueWidth =
            paneWidth - 32 - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 10 - captionWidth;
    }
    auto& rows = grids_.front();
    // The value column's width at the narrowest the pane gets, its scroll bar shown.
    const int valueWidth = rows.valueWidth;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        QLabel* value = rows.values[i];
        // Text, wrapping and tooltip are set on each pass, since reused rows still carry those of
        // the record they served before.
        value->setText(text(field.value));
        // A short text needs no wrapping; a longer one wraps as a new label would.
        value->setWordWrap(oneLineWidth(*value) + 1 >= (field.mark == FieldRow::Mark::status ? valueWidth - 12 : valueWidth));
        value->setToolTip(text(field.help));
        // The palette is touched only when the colour differs from the one last given. In a new
        // set the remembered colour is an invalid QColor, so the first valid one is applied.
        if (field.mark == FieldRow::Mark::channel && rows.channel != style::channelColor(entry.channel)) {
            rows.channel = style::channelColor(entry.channel);
            QPalette palette = value->palette();
            palette.setColor(QPalette::WindowText, rows.channel);
            value->setPalette(palette);
        }
        if (field.mark == FieldRow::Mark::status && rows.dot) {
            // Compared by name because setting a style sheet makes Qt work out the widget's style
            // again. A new set remembers an empty name, which no colour's name equals, so its dot
            // is coloured on the first pass.
            const QString colour = style::statusColor(entry.status).name();
            if (colour != rows.status) {
                rows.status = colour;
                rows.dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(colour));
            }
        }
    }
    return rows.holder;
}

// The state's text after a dot of its colour.
QWidget* BoardRecordDetail::statusValue(QLabel* value, QWidget* page) {
    auto* holder = new QWidget(page);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new QLabel(holder);
    dot->setObjectName(QStringLiteral("statusDot"));
    dot->setFixedSize(6, 6);
    dot->setAccessibleName(QString());
    row->addWidget(dot, 0, Qt::AlignVCenter);
    // The value label was made as a child of the grid's holder; here it moves into the small row
    // next to the dot. rows.values still points to it, so its text is set like that of the other
    // fields.
    value->setParent(holder);
    row->addWidget(value, 1);
    return holder;
}

// The fold state is kept in disclosed_ under `name`, not in the widgets, so it outlives a rebuild.
// Two groups of one record therefore need different names.
QWidget* BoardRecordDetail::disclosure(const QString& title, const QString& name, QWidget* parent,
                                       const std::function<QWidget*(QWidget*)>& content) {
    auto* group = new QWidget(parent);
    group->setObjectName(name);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* toggle = new QToolButton(group);
    toggle->setObjectName(QStringLiteral("disclosureToggle"));
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setText(title);
    column->addWidget(toggle, 0, Qt::AlignLeft);
    // Called once, right here, and not kept. That is why callers may capture references to locals
    // or to the entry in `content`.
    QWidget* inside = content(group);
    column->addWidget(inside);
    // Folded at first; the choice lasts while the same record is open.
    const auto show = [this, toggle, inside, name](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        inside->setVisible(open);
        if (open) disclosed_.insert(name);
        else disclosed_.erase(name);
    };
    // After a rebuild of the same record, a group the user had unfolded, say "dependencies", is
    // found here and opens again; refresh() has emptied the set if the record is another one.
    const bool open = disclosed_.contains(name);
    // Set before the signal is connected, so restoring the state does not run the handler; the
    // direct call below does that once for both states, since setting an unchecked button to
    // unchecked emits nothing.
    toggle->setChecked(open);
    show(open);
    connect(toggle, &QToolButton::toggled, this, show);
    return group;
}

// The blocked reason, the dependencies folded away, and the links to the agent and the PR.
void BoardRecordDetail::taskExtras(const BoardEntry& entry, const BoardTaskView& task, QVBoxLayout* column,
                                   QWidget* page) {
    if (task.blockedReason) {
        auto* reason = label(text(*task.blockedReason), 12, false, page, true);
        reason->setObjectName(QStringLiteral("blockedReason"));
        column->addWidget(reason);
    }
    if (!task.needs.empty()) {
        column->addWidget(disclosure(QStringLiteral("Dependencies (%1)").arg(task.needs.size()),
                                     QStringLiteral("dependencies"), page, [this, &task](QWidget* group) {
                                         auto* list = new QWidget(group);
                                         auto* rows = new QVBoxLayout(list);
                                         rows->setContentsMargins(0, 0, 0, 0);
                                         rows->setSpacing(3);
                                         for (const auto& need : task.needs) {
                                             // A dependency that the catalogue does not hold is
                                             // still listed, under its id in place of a title.
                                             const auto* other = board_.catalog().find(need);
                                             auto* link = new WrappingLink(text(other ? other->title : need), list);
                                             link->setObjectName(QStringLiteral("dependency:") + text(need));
                                             // The id is copied into the handler: `task` belongs
                                             // to shown_, which the next rebuild replaces.
                                             connect(link, &QPushButton::clicked, this,
                                                     [this, need] { board_.openRecord(need); });
                                             rows->addWidget(link);
                                         }
                                         return list;
                                     }));
    }
    // The row is made even if neither button applies, so links_ is set for each task and refresh()
    // can switch it as board activity starts and ends.
    links_ = new QWidget(page);
    links_->setObjectName(QStringLiteral("recordLinks"));
    auto* row = new QHBoxLayout(links_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Asked at drawing time only to decide whether the button appears. The handler keeps copies of
    // the entry, the scope and the session's identity for showAgentSession() to compare on the
    // press.
    if (const auto session = agentSession(board_, entry)) {
        auto* drive = new QPushButton(QStringLiteral("Open in Drive"), links_);
        drive->setToolTip(QStringLiteral("Show the agent session working on this task"));
        // The press acts only on the board and the session the row was drawn for.
        connect(drive, &QPushButton::clicked, this,
                [this, entry, scope = board_.insightScope(), identity = store::BrowserSessionIdentity::of(*session)] {
                    showAgentSession(entry, scope, identity);
                });
        row->addWidget(drive);
    }
    // The check fails for a missing address, so the dereference below it is reached only with a
    // value.
    if (isPullRequestLink(task.prUrl)) {
        pullRequest_ = text(*task.prUrl);
        auto* open = new QPushButton(QStringLiteral("Open PR"), links_);
        open->setToolTip(pullRequest_);
        connect(open, &QPushButton::clicked, this, [url = pullRequest_] { QDesktopServices::openUrl(QUrl(url)); });
        row->addWidget(open);
    }
    row->addStretch(1);
    links_->setEnabled(!board_.boardActivity());
    column->addWidget(links_);
}

// Strict parsing refuses malformed addresses instead of repairing them. An address without a
// scheme is relative and fails, as do schemes such as file or ftp; "HTTPS" in capitals passes.
bool isPullRequestLink(const std::optional<std::string>& address) {
    if (!address) return false;
    const QUrl url(text(*address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"));
}

// Each step can end the search with none: the entry is finished, the board is not connected, its
// snapshot lacks a task with this id and channel, nobody has claimed it, the claim is from another
// project, or the session is unknown or not selectable. The result is a copy, so it stays valid
// when the app's sessions change.
std::optional<SessionSnapshot> agentSession(const store::BoardStore& board, const BoardEntry& entry) {
    if (isTerminalStatus(entry.status)) return std::nullopt;
    const auto& snapshot = board.board();
    if (!snapshot.connected) return std::nullopt;
    if (std::none_of(snapshot.tasks.begin(), snapshot.tasks.end(),
                     [&](const BoardTaskView& t) { return t.id == entry.id && t.channel == entry.channel; }))
        return std::nullopt;
    const auto* assignment = board.taskClaims().claimed(entry);
    if (!assignment) return std::nullopt;
    // "tarvell" and "quor", in any letter case, count as one project, "quor". Other names are
    // compared exactly as recorded, so "Abc" does not match an entry of "abc".
    const QString project = text(assignment->session.project).toLower();
    const std::string folded = project == QStringLiteral("tarvell") || project == QStringLiteral("quor")
                                   ? std::string("quor")
                                   : assignment->session.project;
    if (folded != entry.project) return std::nullopt;
    const auto& app = board.app();
    if (!app.session(assignment->session.id)) return std::nullopt;
    // The claimed session must be known itself, but the one returned may have another id: the
    // continuations decide which session stands for it in a selection.
    const SessionSnapshot* chosen = app.session(app.continuations().selectionID(assignment->session.id));
    if (!chosen || !app.isSessionSelectable(*chosen)) return std::nullopt;
    return *chosen;
}

// Time passes between drawing the button and the press. The scope must be unchanged, and the
// search is run again and must give a session of the same identity; if not, the press does nothing
// rather than open a different session.
void BoardRecordDetail::showAgentSession(const BoardEntry& entry, const store::BoardInsightScope& scope,
                                         const store::BrowserSessionIdentity& identity) {
    if (!(board_.insightScope() == scope)) return;
    const auto session = agentSession(board_, entry);
    if (!session || !(store::BrowserSessionIdentity::of(*session) == identity)) return;
    auto& app = board_.app();
    app.selectWorkspace(AppSection::agents);
    app.setSelectedSessionId(session->id);
}

// Built only from the store's present reading, so it can be made for a new page or as a
// replacement in an old one. The thread and the error are tested separately: with both present,
// the comments stay visible above the failure and its Retry button. The loading line appears only
// when there is neither.
QWidget* BoardRecordDetail::threadPart(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const BoardEntry* entry = board_.selectedEntry();
    const BoardThreadReadResult* thread = board_.selectedThread();
    if (thread) {
        const MessageText message = messageText(entry, *thread);
        if (message.text && !message.text->empty()) {
            auto* shown = label(text(*message.text), 12, false, page);
            shown->setObjectName(QStringLiteral("messageText"));
            column->addWidget(shown);
        }
        if (message.sourceRecord)
            column->addWidget(disclosure(QStringLiteral("Source record"), QStringLiteral("sourceRecord"), page,
                                         [&](QWidget* group) {
                                             auto* body = label(text(sourceRecordBody(thread->root)), 12, false, group);
                                             body->setObjectName(QStringLiteral("sourceRecordBody"));
                                             return body;
                                         }));
        column->addWidget(divider(page));
        // The heading counts this filtered list, not all replies of the thread, so the number
        // agrees with the comments listed under it.
        const auto replies = visibleReplies(*thread);
        auto* heading = label(QStringLiteral("Comments \u00B7 %1").arg(replies.size()), 12, true, page);
        heading->setObjectName(QStringLiteral("commentsHeading"));
        column->addWidget(heading);
        for (const auto& reply : replies) {
            auto* comment = new QVBoxLayout;
            comment->setSpacing(4);
            comment->addWidget(mediumLabel(text(reply.author), 10, page, true));
            comment->addWidget(label(text(reply.text), 12, false, page));
            column->addLayout(comment);
        }
    }
    if (const auto& error = board_.threadReadError()) {
        auto* failure = new QVBoxLayout;
        failure->setSpacing(5);
        failure->addWidget(mediumLabel(QStringLiteral("Couldn\u2019t load this thread"), 12, page));
        failure->addWidget(label(text(*error), 10, false, page, true));
        auto* retry = new QPushButton(QStringLiteral("Retry"), page);
        connect(retry, &QPushButton::clicked, this, [this] { board_.retryThread(); });
        failure->addWidget(retry, 0, Qt::AlignLeft);
        column->addLayout(failure);
    } else if (!thread) {
        auto* loading = new QHBoxLayout;
        loading->setSpacing(7);
        auto* busy = ui::busyBar(QStringLiteral("threadLoading"), QSize(24, 6), page);
        busy->show();
        loading->addWidget(busy);
        loading->addWidget(label(QStringLiteral("Loading thread\u2026"), 12, false, page, true));
        loading->addStretch(1);
        column->addLayout(loading);
    }
    return page;
}

// The view is matched by the entry's id. For the same task it is moved to the new page, which also
// saves it from being deleted with the old one, and is then given the current entry and thread
// root. For another task it is replaced.
QWidget* BoardRecordDetail::taskActivity(const BoardEntry& entry, QWidget* page) {
    const BoardThreadReadResult* thread = board_.selectedThread();
    const auto root = thread ? std::optional(thread->root) : std::nullopt;
    // The same task keeps its view, and with it the agent updates it has read.
    if (activity_ && activity_->entry().id == entry.id) {
        activity_->setParent(page);
        activity_->show();  // a new parent hides it
        activity_->setEntry(entry);
        activity_->setThreadRoot(root);
    } else {
        // activity_ is null if no view was made yet or if the view went with an earlier page;
        // deleting null does nothing.
        delete activity_;
        activity_ = new BoardTaskActivityView(board_.app(), entry, root, page);
    }
    return activity_;
}

void BoardRecordDetail::copyRecordID() {
    // recordID_ stays empty until refresh() has drawn a first record; returning here keeps the
    // clipboard from being overwritten with nothing.
    if (recordID_.isEmpty()) return;
    QGuiApplication::clipboard()->setText(recordID_);
    board_.postStatus("Copied record ID");
}

}  // namespace quorlex::board
