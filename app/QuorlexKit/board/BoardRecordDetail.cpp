#include "board/BoardRecordDetail.hpp"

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
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "board/BoardQuestionSection.hpp"
#include "board/BoardRecordFields.hpp"
#include "board/BoardTaskActivityView.hpp"
#include "board/BoardViewStyle.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::board {

namespace {

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* label(const QString& s, int pixels, bool bold, QWidget* parent, bool secondary = false) {
    return textLine(s, pixels, bold, parent, secondary);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.35);"));
    return line;
}

QPushButton* linkButton(const QString& s, QWidget* parent) {
    auto* b = new QPushButton(s, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; border: none; padding: 0; }"));
    return b;
}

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
    heading_ = label(QString(), 13, true, header);
    row->addWidget(heading_, 1);
    close_ = new QToolButton(header);
    close_->setAutoRaise(true);
    close_->setToolTip(QStringLiteral("Close this record and return to the list (Esc)"));
    connect(close_, &QToolButton::clicked, this, &BoardRecordDetail::closeRequested);
    row->addWidget(close_);
    column->addWidget(header);
    column->addWidget(divider(this));
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(scroll_, 1);
    setCompact(false);
    connect(&board_, &store::BoardStore::changed, this, &BoardRecordDetail::refresh);
    connect(&board_, &store::BoardStore::metricsChanged, this, &BoardRecordDetail::refresh);
    refresh();
}

void BoardRecordDetail::setCompact(bool compact) {
    compact_ = compact;
    close_->setText(compact ? QStringLiteral("\u2039 Back to list") : QStringLiteral("\u2715"));
    close_->setAccessibleName(compact ? QStringLiteral("Back to list") : QStringLiteral("Close details"));
}

void BoardRecordDetail::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BoardRecordDetail::refresh() {
    const auto& id = board_.selectedRecordID();
    if (!id) return;
    const BoardThreadReadResult* thread = board_.selectedThread();
    Shown now{*id, board_.catalogRevision(), board_.metricsRevision(), board_.observedEntry()};
    ShownThread nowThread{thread ? std::optional(*thread) : std::nullopt, board_.threadReadError()};
    if (now == shown_ && nowThread == shownThread_) return;
    shownThread_ = std::move(nowThread);
    if (now == shown_ && threadPart_ && scroll_->widget()) {
        auto* column = static_cast<QVBoxLayout*>(scroll_->widget()->layout());
        const int at = column->indexOf(threadPart_);
        QWidget* part = threadPart(scroll_->widget());
        column->insertWidget(at, part);
        delete threadPart_;
        threadPart_ = part;
        if (activity_) activity_->setThreadRoot(thread ? std::optional(thread->root) : std::nullopt);
        return;
    }
    shown_ = std::move(now);
    const int scrolled = scroll_->widget() && recordID_ == text(*id) ? scroll_->verticalScrollBar()->value() : 0;
    recordID_ = text(*id);
    heading_->setText(text(detailTitle(shown_->displayed ? &*shown_->displayed : nullptr)));
    scroll_->setWidget(body());
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* BoardRecordDetail::body() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // The fields show the observed state; the activity follows the record as catalogued.
    const BoardEntry* entry = shown_ && shown_->displayed ? &*shown_->displayed : nullptr;
    const BoardEntry* catalogued = board_.selectedEntry();
    pullRequest_.clear();
    if (entry) {
        auto* title = label(text(entry->title), 15, true, page);
        title->setObjectName(QStringLiteral("recordTitle"));
        column->addWidget(title);
        std::optional<BoardMeasurements> figures;
        if (const Json* row = board_.measurementRow(entry->id, entry->channel)) {
            try {
                figures = BoardMeasurements::fromRow(*row);
            } catch (const std::exception&) {
                // A row that does not read shows no figures.
            }
        }
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(5);
        int r = 0;
        for (const auto& field : recordFields(*entry, figures ? &*figures : nullptr, &board_.deviceLabels())) {
            grid->addWidget(label(text(field.label), 12, false, page, true), r, 0, Qt::AlignTop | Qt::AlignLeft);
            auto* value = label(text(field.value), 12, false, page);
            value->setObjectName(QStringLiteral("field:") + text(field.label));
            if (!field.help.empty()) value->setToolTip(text(field.help));
            grid->addWidget(value, r++, 1, Qt::AlignTop);
        }
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
        if (entry->task) {
            if (entry->task->blockedReason)
                column->addWidget(label(QStringLiteral("Blocked: ") + text(*entry->task->blockedReason), 12, false, page));
            if (!entry->task->needs.empty()) {
                column->addWidget(label(QStringLiteral("Dependencies (%1)").arg(entry->task->needs.size()), 12, true, page));
                for (const auto& need : entry->task->needs) {
                    const auto* other = board_.catalog().find(need);
                    auto* link = linkButton(text(other ? other->title : need), page);
                    link->setObjectName(QStringLiteral("dependency:") + text(need));
                    connect(link, &QPushButton::clicked, this, [this, need] { board_.openRecord(need); });
                    column->addWidget(link);
                }
            }
            if (entry->task->prUrl && entry->task->prUrl->starts_with("https://")) {
                pullRequest_ = text(*entry->task->prUrl);
                auto* open = new QPushButton(QStringLiteral("Open PR"), page);
                open->setToolTip(pullRequest_);
                const QString url = pullRequest_;
                connect(open, &QPushButton::clicked, this, [url] { QDesktopServices::openUrl(QUrl(url)); });
                column->addWidget(open, 0, Qt::AlignLeft);
            }
        }
        if (entry->kind == "task" && catalogued) {
            column->addWidget(taskActivity(*catalogued, page));
            column->addWidget(new BoardPrivateQuestions(board_, entry->id, page));
        }
    }
    threadPart_ = threadPart(page);
    column->addWidget(threadPart_);
    auto* copy = linkButton(QStringLiteral("Copy record ID"), page);
    copy->setObjectName(QStringLiteral("copyRecordID"));
    connect(copy, &QPushButton::clicked, this, &BoardRecordDetail::copyRecordID);
    column->addWidget(copy, 0, Qt::AlignLeft);
    column->addStretch(1);
    return page;
}

QWidget* BoardRecordDetail::threadPart(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const BoardEntry* entry = board_.selectedEntry();
    const BoardThreadReadResult* thread = board_.selectedThread();
    if (thread) {
        if (const auto message = messageText(entry, *thread))
            column->addWidget(label(text(*message), 12, false, page));
        column->addWidget(divider(page));
        const auto replies = visibleReplies(*thread);
        auto* heading = label(QStringLiteral("Comments \u00B7 %1").arg(replies.size()), 12, true, page);
        heading->setObjectName(QStringLiteral("commentsHeading"));
        column->addWidget(heading);
        for (const auto& reply : replies) {
            QString when;
            if (const auto at = store::boardRecordTime(reply.createdAt)) when = QStringLiteral("  ") + text(dateText(*at));
            column->addWidget(label(text(reply.author) + when, 11, true, page, true));
            column->addWidget(label(text(reply.text), 12, false, page));
        }
    }
    if (const auto& error = board_.threadReadError()) {
        column->addWidget(label(QStringLiteral("Couldn\u2019t load this thread"), 12, true, page));
        column->addWidget(label(text(*error), 11, false, page, true));
        auto* retry = new QPushButton(QStringLiteral("Retry"), page);
        connect(retry, &QPushButton::clicked, this, [this] { board_.retryThread(); });
        column->addWidget(retry, 0, Qt::AlignLeft);
    } else if (!thread) {
        column->addWidget(label(QStringLiteral("Loading thread\u2026"), 12, false, page, true));
    }
    return page;
}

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
        delete activity_;
        activity_ = new BoardTaskActivityView(board_.app(), entry, root, page);
    }
    return activity_;
}

void BoardRecordDetail::copyRecordID() {
    if (recordID_.isEmpty()) return;
    QGuiApplication::clipboard()->setText(recordID_);
    board_.postStatus("Copied record ID");
}

}  // namespace quorlex::board
