/*
 * Shows one thread's owner questions as a column of rows and rebuilds that column when the store
 * changes. On each signal refresh() gathers a Drawn value, either a failure flag or the selected
 * rows, compares it with the last one drawn, and empties and refills the layout when they differ.
 * selectQuestions() splits a thread's questions by a single test, so an inbox and an other section
 * over the same rows share none and leave none out. BoardPrivateQuestions stacks one section of
 * each kind under a heading and hides the whole block while no question carries its thread's id.
 */
#include "board/BoardQuestionSection.hpp"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>

#include "board/BoardDates.hpp"
#include "board/BoardViewStyle.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/MonoChip.hpp"

namespace quorlex::board {
namespace {

using store::OwnerBoardQuestion;

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Word wrap is on for every label made here, so a caller that needs a single line must turn it off
// afterwards, as timestamp() and the status word do.
QLabel* styled(const QString& content, int pixels, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    QFont f = label->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    label->setFont(f);
    label->setWordWrap(true);
    if (secondary) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, style::secondaryText());
        label->setPalette(p);
    }
    return label;
}

constexpr int captionSize = 10, calloutSize = 12;

// The moment in short, with the event and the full date as its help.
QLabel* timestamp(std::int64_t seconds, const QString& event, QWidget* parent) {
    // The current time is read as the label is made, so whether the moment counts as today is
    // settled at drawing.
    auto* label = styled(BoardQuestionSection::momentText(seconds, std::time(nullptr)), captionSize, QFont::Normal,
                         true, parent);
    label->setWordWrap(false);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    const QLocale locale;
    const QString full = event + QLatin1Char(' ') + locale.toString(at.date(), QLocale::LongFormat) +
                         QLatin1Char(' ') + locale.toString(at.time(), QLocale::ShortFormat);
    label->setToolTip(full);
    // The accessible name replaces the short text for screen readers, which thus hear the event
    // and the full date rather than a bare time.
    label->setAccessibleName(full);
    return label;
}

QLabel* selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

}  // namespace

// A question is waiting only when its responder is "owner" and its status is "open". One put to an
// agent and still open, or one the owner has already answered, goes to the other display.
std::vector<OwnerBoardQuestion> BoardQuestionSection::selectQuestions(const std::vector<OwnerBoardQuestion>& rows,
                                                                     const std::string& threadID, Display showing) {
    std::vector<OwnerBoardQuestion> out;
    for (const auto& q : rows) {
        if (q.threadId != threadID) continue;
        const bool waiting = q.responder == "owner" && q.status == "open";
        // Comparing the two booleans keeps waiting questions for the inbox and the rest for the
        // other display, so each question of the thread passes for exactly one of them.
        if (waiting == (showing == Display::inbox)) out.push_back(q);
    }
    return out;
}

// "open" can name an agent here because an open question for the owner is selected for the inbox,
// which shows no status word. A status not listed reads as no longer active.
QString BoardQuestionSection::statusWord(const std::string& status) {
    if (status == "open") return QStringLiteral("Waiting on an agent");
    if (status == "answered") return QStringLiteral("Answer saved");
    if (status == "resumed") return QStringLiteral("Work resumed");
    return QStringLiteral("No longer active");
}

QString BoardQuestionSection::momentText(std::int64_t seconds, std::int64_t now) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    const QLocale locale;
    const QString time = locale.toString(at.time(), QLocale::ShortFormat);
    // Calendar days in local time are compared, not a span of 24 hours: a moment at 23:50 seen at
    // 00:10 already gets its date.
    if (at.date() == QDateTime::fromSecsSinceEpoch(now).date()) return time;
    return joinDateAndTime(locale, abbreviatedDate(locale, at.date()), time);
}

BoardQuestionSection::BoardQuestionSection(store::BoardStore& board, Display showing, std::string threadID,
                                           QWidget* parent)
    : QWidget(parent), board_(board), showing_(showing), threadID_(std::move(threadID)) {
    setObjectName(showing == Display::inbox ? QStringLiteral("ownerQuestionsInbox")
                                            : QStringLiteral("ownerQuestionsOther"));
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // The store is held by reference and must outlive the section. The signal only brings later
    // changes, so the constructor draws the present state itself.
    connect(&board_, &store::BoardStore::changed, this, &BoardQuestionSection::refresh);
    refresh();
}

void BoardQuestionSection::refresh() {
    auto& app = board_.app();
    const auto scope = app.boardSection().ownerQuestionScope();
    Drawn next;
    // Rows are taken only if the loaded questions belong to the scope on screen. Otherwise `next`
    // stays empty and the section hides instead of showing another board's questions.
    if (scope && app.boardSection().ownerBoardQuestions().scope() == scope) {
        // Only the inbox reports a failure, so the two sections under one heading do not both show
        // the message. While it is set, the message stands in place of the rows.
        next.failure = showing_ == Display::inbox && app.boardSection().ownerBoardQuestions().unavailable();
        if (!next.failure) next.rows = selectQuestions(app.boardSection().ownerQuestionRows(), threadID_, showing_);
    }
    // Before the first drawing drawn_ holds no value and equals no Drawn, so the first call always
    // goes on, even with nothing to show, and sets the visibility.
    if (drawn_ == next) return;
    // takeAt() hands over the layout item but leaves its widget a child of this section, so both
    // are deleted; otherwise old rows would stay on screen beneath the new ones.
    while (auto* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (next.failure) rows_->addWidget(failureRow());
    for (const auto& q : next.rows) {
        rows_->addWidget(questionRow(q));
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
        rows_->addWidget(divider);
    }
    setVisible(next.failure || !next.rows.empty());
    // Moved last, because the rows and the visibility above are still read from `next`.
    drawn_ = std::move(next);
}

QWidget* BoardQuestionSection::questionRow(const OwnerBoardQuestion& q) {
    auto* row = new QWidget(this);
    row->setObjectName(text(q.id));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 7, 0, 7);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    const std::string project = displayProductName(q.project);
    // The tint comes from the display name, not the stored project, so projects shown under one
    // name also share one colour.
    const QColor tint = style::channelColor(project);
    auto* chip = new ui::MonoChip(
        {text(project), ui::ThemeColor::rgb(tint.redF(), tint.greenF(), tint.blueF()), QStringLiteral("folder")}, row);
    chip->setAccessibleName(QStringLiteral("Project ") + text(project));
    header->addWidget(chip, 0, Qt::AlignVCenter);
    auto* title = styled(text(q.taskTitle), captionSize, QFont::Normal, true, row);
    // Caps the wrapped title at two lines of its own font; the height of a longer title is cut
    // there.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2);
    header->addWidget(title, 1, Qt::AlignVCenter);
    if (showing_ == Display::inbox) {
        // A time below 1 counts as unknown and gets no label, rather than a date in 1970.
        if (q.createdAt >= 1) header->addWidget(timestamp(q.createdAt, QStringLiteral("Requested"), row));
    } else {
        auto* word = styled(statusWord(q.status), captionSize, QFont::DemiBold, true, row);
        word->setObjectName(QStringLiteral("questionStatus"));
        word->setWordWrap(false);
        header->addWidget(word, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);
    column->addWidget(selectable(styled(text(q.question), calloutSize, QFont::Medium, false, row)));
    if (q.answeredByOwner()) {
        auto* line = new QHBoxLayout;
        line->addWidget(styled(QStringLiteral("Answered by you"), captionSize, QFont::Normal, true, row));
        line->addStretch(1);
        if (q.updatedAt >= 1) line->addWidget(timestamp(q.updatedAt, QStringLiteral("Last updated"), row));
        column->addLayout(line);
    }
    if (q.answer) {
        column->addWidget(selectable(styled(text(*q.answer), calloutSize, QFont::Normal, true, row)));
        // Nested under the answer, so a decision id without an answer adds no line.
        if (q.decisionId)
            column->addWidget(styled(QStringLiteral("Kept as project decision"), captionSize, QFont::Normal, true, row));
    }
    return row;
}

QWidget* BoardQuestionSection::failureRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ownerQuestionsFailure"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 7, 0, 7);
    line->addWidget(styled(QStringLiteral("Board questions couldn\u2019t refresh."), calloutSize, QFont::Normal, true, row));
    auto* retry = new QPushButton(QStringLiteral("Retry"), row);
    const auto scope = board_.ownerQuestionScope();
    connect(retry, &QPushButton::clicked, this, [this, scope] {
        // The scope is optional and is checked before use; without one, a click does nothing.
        if (scope) board_.ownerBoardQuestions().refresh(*scope);
    });
    line->addWidget(retry);
    line->addStretch(1);
    return row;
}

BoardPrivateQuestions::BoardPrivateQuestions(store::BoardStore& board, std::string threadID, QWidget* parent)
    : QWidget(parent), board_(board), threadID_(std::move(threadID)) {
    setObjectName(QStringLiteral("privateQuestions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The heading and its two sections sit apart like the other items of the record body.
    column->setSpacing(12);
    column->addWidget(styled(QStringLiteral("Private questions"), calloutSize, QFont::DemiBold, false, this));
    // Both sections get the member threadID_, since the constructor's parameter was moved from in
    // the initialiser list.
    inbox_ = new BoardQuestionSection(board, BoardQuestionSection::Display::inbox, threadID_, this);
    other_ = new BoardQuestionSection(board, BoardQuestionSection::Display::other, threadID_, this);
    column->addWidget(inbox_);
    column->addWidget(other_);
    connect(&board_, &store::BoardStore::changed, this, &BoardPrivateQuestions::refresh);
    refresh();
}

// Status and responder are not looked at: any question of the thread belongs in one of the two
// sections, so one match is enough to show the heading.
void BoardPrivateQuestions::refresh() {
    const auto rows = board_.ownerQuestionRows();
    setVisible(std::any_of(rows.begin(), rows.end(), [&](const auto& q) { return q.threadId == threadID_; }));
}

}  // namespace quorlex::board
