// What the archive asks the daemon's ranked search for: the slices of the board the shown list
// covers (narrowed by the typed key:value terms), the request they form with the query, and
// where each ranked hit stands. Plain values; the request is sent by the workspace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/BoardGridModel.hpp"
#include "model/BoardSnapshot.hpp"
#include "store/board/BoardRankedSearch.hpp"

namespace quorlex::board {

using store::BoardRankedHits;
using store::BoardSearchSlice;

// The slice without the fields the terms already state; none when a term contradicts it.
std::optional<BoardSearchSlice> narrowedSlice(BoardSearchSlice slice, const BoardSearchTerms& terms);

enum class SliceEntries { all, openTasks, finishedTasks, backlog, loops };

// One slice per distinct bound of the entries shown (by project and state word where it can,
// else by channel and id), narrowed by the terms, in order of first appearance.
std::vector<BoardSearchSlice> entrySearchSlices(const std::vector<BoardEntry>& entries, SliceEntries filter,
                                                const std::optional<std::string>& project,
                                                const std::set<std::string>& statuses,
                                                const BoardSearchTerms& terms,
                                                const store::BoardTaskClaims* claims = nullptr);

// What one ranked search is for; a reply is used only while the request still stands.
struct SearchRequest {
    store::BoardInsightScope scope;
    std::uint64_t revision = 0;
    std::string query;  // the search text trimmed
    std::vector<BoardSearchSlice> slices;
    // The open tasks' own slices when `slices` are the project's; else empty.
    std::vector<BoardSearchSlice> activeTaskSlices;
    bool operator==(const SearchRequest&) const = default;
};

// The slices of the entries of a class (`entrySearchSlices` over the catalog, or a copy kept).
using EntrySlicesOf = std::function<std::vector<BoardSearchSlice>(
    SliceEntries, const std::optional<std::string>& project, const std::set<std::string>& states,
    const BoardSearchTerms& terms)>;
// The request's query and slices; its scope and revision are the caller's to set.
SearchRequest archiveSearchRequest(const ArchiveQuery& query,
                                          const std::vector<BoardChannelSubscription>& channels,
                                          const EntrySlicesOf& entrySlices);

}  // namespace quorlex::board
