#include "conversation/HistoryTextRows.hpp"

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/ConversationResponses.hpp"
#include "conversation/ConversationWorkButton.hpp"
#include "store/router/ChromeSetup.hpp"

#include <QFont>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlex::conversation {

namespace {

// The prompt id a response group's line stands for, on its block.
constexpr int workLineProperty = QTextFormat::UserProperty + 320;


// Web addresses in the user's words open as links: only those a link may open, so one with a
// name or password before its host, or a control character, stays plain text.
void insertLinkedText(QTextCursor& at, const QString& text, const QTextCharFormat& plain) {
    static const QRegularExpression web(QStringLiteral(R"(https?://[^\s<>"'`]+[^\s<>"'`.,;:!?)\]])"),
                                        QRegularExpression::CaseInsensitiveOption);
    int from = 0;
    for (auto it = web.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (!store::isOpenableWebURL(match.captured().toStdString())) continue;
        at.insertText(text.mid(from, match.capturedStart() - from), plain);
        QTextCharFormat link = plain;
        link.setAnchor(true);
        link.setAnchorHref(match.captured());
        link.setFontUnderline(true);
        at.insertText(match.captured(), link);
        from = match.capturedEnd();
    }
    at.insertText(text.mid(from), plain);
}

// The user's message as its bubble shows it: answers to questions as question and answer pairs
// (the tagged text itself never shows), else the words as typed.
void insertUserText(QTextCursor& at, const ConversationHistoryRecord& record, const QFont& base,
                    const QPalette& palette) {
    const QTextCharFormat primary;
    if (!record.questionReplies) return insertLinkedText(at, QString::fromStdString(record.text), primary);
    QTextCharFormat secondary;
    QFont smaller = base;
    smaller.setPixelSize(std::max(base.pixelSize() - 1, 6));
    secondary.setFont(smaller, QTextCharFormat::FontPropertiesSpecifiedOnly);
    secondary.setForeground(palette.color(QPalette::PlaceholderText));
    QTextCharFormat gap;
    QFont tiny = base;
    tiny.setPixelSize(4);
    gap.setFont(tiny, QTextCharFormat::FontPropertiesSpecifiedOnly);
    bool first = true;
    for (const auto& reply : *record.questionReplies) {
        if (!first) {
            at.insertText(QStringLiteral("\n"), primary);
            at.insertText(QStringLiteral("\n"), gap);
        }
        first = false;
        at.insertText(QString::fromStdString(reply.question) + QStringLiteral("\n"), secondary);
        insertLinkedText(at, QString::fromStdString(reply.answer), primary);
    }
}

// A response group's line rather than a message.
bool isWorkLine(const ConversationHistoryRecord& record) {
    return std::string_view(record.id).starts_with(workRowPrefix);
}

// The space that parts a row from the one below: more under the user's turn than under a
// reply, none under a group's line, whose fixed height is its own space.
double gapBelow(const ConversationHistoryRecord& record) {
    if (isWorkLine(record)) return 0;
    return record.fromUser() ? 15 : 9;
}

}  // namespace

Body insertBody(QTextCursor& at, const ConversationHistoryRecord& record,
                std::optional<historyMarkdown::Prefix> previous, ImageCells& cells, std::size_t budget,
                const QFont& base, const QPalette& palette, std::optional<std::size_t> until) {
    if (record.markdown) {
        const std::size_t end =
            until ? std::min(*until, record.text.size()) : historyMarkdown::sliceEnd(record.text, previous, budget);
        auto rendered =
            historyMarkdown::render(at, std::string_view(record.text).substr(0, end), std::move(previous), true);
        return {std::move(rendered.prefix), end == record.text.size(), rendered.retained, end};
    }
    // The user's images stand at the start of the message, each on its own line.
    if (record.fromUser()) {
        cells.insert(at, record.images, record.revision, !record.text.empty());
        insertUserText(at, record, base, palette);
        return {};
    }
    at.insertText(QString::fromStdString(record.text), QTextCharFormat());
    return {};
}

QString workLinePrompt(const QTextBlock& block) {
    return block.blockFormat().stringProperty(workLineProperty);
}

void HistoryTextView::insertRows(std::size_t from, std::size_t to) {
    if (from >= to) return;
    const std::size_t at = from - hidden_;
    QTextCursor cursor(document());
    if (at < rows_.size()) {
        // The row that was at `at` moves down with its formats; the new rows fill the empty
        // block left in front of it.
        cursor.setPosition(rowStart(at));
        cursor.insertBlock(cursor.blockFormat(), cursor.blockCharFormat());
        cursor.setPosition(rowStart(at));
    } else if (!rows_.empty()) {
        cursor.setPosition(rowEnd(rows_.size() - 1));
        cursor.insertBlock();
    }
    std::vector<Row> made;
    made.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const auto& record = records_[i];
        if (i > from) cursor.insertBlock();
        const int start = cursor.position();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        if (isWorkLine(record)) {
            // A response group's line is an empty line of fixed height: its button lies over it
            // and draws the label, which text of any size here would show past.
            QTextBlockFormat line;
            line.setLineHeight(ConversationWorkButtons::workLineHeight, QTextBlockFormat::FixedHeight);
            line.setProperty(workLineProperty, QString::fromStdString(record.id.substr(workRowPrefix.size())));
            cursor.setBlockFormat(line);
            made.push_back({record.revision, 0, std::nullopt, true});
            continue;
        }
        // A row is its body alone; the message's time is painted in the margin left of the
        // column. Made anew for another appearance, a row is put in as far as it was shown.
        const std::size_t row = i - hidden_;
        const auto until = renderWhole_ && row < renderWhole_->size() ? std::optional((*renderWhole_)[row])
                                                                       : std::nullopt;
        auto body = insertBody(cursor, record, std::nullopt, *cells_, firstSlice_, document()->defaultFont(), palette(),
                               until);
        made.push_back({record.revision, cursor.position() - start, std::move(body.prefix), body.finished, body.shown});
    }
    const auto place = rows_.begin() + static_cast<std::ptrdiff_t>(at);
    rows_.insert(place, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    placeRows(at);
    for (std::size_t row = at; row < at + (to - from); ++row) setBubble(row);
    separateRows(at, at + (to - from) + 1);
}

// The gap under a row stands over the first line of the row below it, and under the last row
// at the text's end; the first row has none above it.
void HistoryTextView::separateRows(std::size_t from, std::size_t to) {
    for (std::size_t row = from; row < std::min(to, rows_.size()); ++row) {
        const double gap = row == 0 ? 0 : gapBelow(records_[hidden_ + row - 1]);
        QTextCursor first(document()->findBlock(rowStart(row)));
        if (first.blockFormat().topMargin() == gap) continue;
        QTextBlockFormat format;
        format.setTopMargin(gap);
        first.mergeBlockFormat(format);
    }
    const double bottom = document()->documentMargin() + (rows_.empty() ? 0 : gapBelow(records_.back()));
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    if (root.bottomMargin() == bottom) return;
    root.setBottomMargin(bottom);
    document()->rootFrame()->setFrameFormat(root);
}

}  // namespace quorlex::conversation
