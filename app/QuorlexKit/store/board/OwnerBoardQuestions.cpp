/*
 * Holds one board's owner questions and three flags for how the last read went. A reset to another
 * scope empties everything, and a refresh then fetches the listing and writes rows and flags
 * together. Both raise the generation, so a fetch still waiting finds its token outdated. The
 * scope must be set by a reset first, because a refresh for any other scope returns at once.
 */
#include "store/board/OwnerBoardQuestions.hpp"

#include <QPointer>
#include <algorithm>

namespace quorlex::store {

bool isOwnerQuestionBoardID(const std::string& id) {
    if (!id.starts_with("brd_") || id.size() < 5 || id.size() > 128) return false;
    // Plain ranges rather than `isalnum`, whose answer depends on the locale.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

void sortOwnerQuestions(std::vector<OwnerBoardQuestion>& rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
        return a.id > b.id;
    });
}

OwnerBoardQuestions::OwnerBoardQuestions(BoardQuestionClient client, QObject* parent)
    : QObject(parent), client_(std::move(client)) {
    for (auto* flag : {&unavailable_, &loaded_, &available_})
        flag->bind([this] { emit changed(); });
}

void OwnerBoardQuestions::setRows(std::vector<OwnerBoardQuestion> rows) {
    if (rows == rows_) return;
    rows_ = std::move(rows);
    emit changed();
    if (onRowsChanged) onRowsChanged();
}

void OwnerBoardQuestions::reset(std::optional<OwnerQuestionScope> to) {
    // The same scope again keeps the rows and lets a running refresh finish.
    if (to == scope_) return;
    scope_ = std::move(to);
    ++generation_;
    setRows({});
    loaded_ = false;
    available_ = false;
    unavailable_ = false;
    emit changed();
}

QCoro::Task<void> OwnerBoardQuestions::refresh(OwnerQuestionScope scope) {
    if (scope_ != scope) co_return;
    const std::uint64_t token = ++generation_;
    QPointer<OwnerBoardQuestions> self(this);
    // Stays empty when the fetch throws, which marks the questions unavailable below. A listing
    // that arrives but is not available counts as loaded, with no rows.
    std::optional<BoardQuestionClient::Listing> listing;
    try {
        auto reading = client_.questions(scope.boardID);
        listing = co_await std::move(reading);
    } catch (...) {
    }
    if (!self || generation_ != token || scope_ != scope) co_return;
    if (listing) {
        available_ = listing->available;
        auto rows = listing->available ? std::move(listing->questions)
                                       : std::vector<OwnerBoardQuestion>{};
        sortOwnerQuestions(rows);
        setRows(std::move(rows));
        loaded_ = true;
        unavailable_ = false;
    } else {
        setRows({});
        loaded_ = false;
        available_ = false;
        unavailable_ = true;
    }
}

}  // namespace quorlex::store
