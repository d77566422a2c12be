// The command palette's entries and their search: what one entry is and what choosing it asks
// for, how the entries are built from the workspace and the board catalog, and how a typed
// query finds and ranks them. Entries carry their search texts already folded (case,
// diacritics and width), so a search folds only the query. Everything here is a pure function
// of its arguments and may run on any thread; `PaletteSearchRequest` names every input of one
// search so that a shown list can be checked against the store before its choice runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/StateSnapshot.hpp"
#include "store/board/BoardCatalog.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

// What choosing a palette entry asks for. The payload that goes with each kind:
// navigate: `section`; selectSession, selectProject, selectBoardTask, claimBoardTask,
// selectDevice: `value` (session id, project text, board entry id, device id);
// selectProfile: `provider` and `value` (the profile id); the other kinds carry nothing.
// Equality and the hash look only at the kind and its own payload.
struct CommandPaletteAction {
    enum class Kind {
        navigate,
        selectSession,
        selectProject,
        selectBoardTask,
        claimBoardTask,
        selectProfile,
        selectDevice,
        openNewSession,
        openConnectBoard,
        openConnectionSettings,
        openAddProfile,
        openPairDevice,
        openAgentSetup,
        toggleCompanionTerminal,
        toggleSplitPair,
        cycleTerminalMode,
        syncNow,
        startLocalDaemon,
        spawnPluginSDKSession,
    };

    Kind kind = Kind::openNewSession;
    AppSection section = AppSection::agents;
    std::string value;
    std::string provider;

    static CommandPaletteAction navigate(AppSection section);
    static CommandPaletteAction selectSession(std::string id);
    static CommandPaletteAction selectProject(std::string project);
    static CommandPaletteAction selectBoardTask(std::string id);
    static CommandPaletteAction claimBoardTask(std::string id);
    static CommandPaletteAction selectProfile(std::string provider, std::string id);
    static CommandPaletteAction selectDevice(std::string id);
    // One of the kinds without a payload.
    static CommandPaletteAction plain(Kind kind);

    // The profile id of selectProfile.
    const std::string& profileId() const { return value; }

    bool operator==(const CommandPaletteAction& other) const;
    std::size_t hashValue() const;
};

// Folds a text for search: case-folded, diacritical marks removed, full-width and half-width
// forms to their ordinary forms, and composed (NFC) so canonically equivalent texts compare
// equal. Queries and entries are folded by this one routine.
std::string foldForSearch(std::string_view text);
// First letter of each word upper case, the others lower case.
std::string capitalisedWords(std::string_view text);

struct CommandPaletteItem {
    std::string id;
    std::string category;
    std::string title;
    std::string subtitle;
    std::string symbolName;
    std::optional<std::string> shortcutHint;
    CommandPaletteAction action;
    // The only field that changes after construction: set by the search.
    std::int64_t score = 0;
    std::string searchTitle;
    // Category, subtitle, id and the keywords, folded and joined by single spaces.
    std::string searchDetails;
    std::string searchBody;

    CommandPaletteItem(std::string id, std::string category, std::string title,
                       std::string subtitle, std::string symbolName,
                       std::optional<std::string> shortcutHint, CommandPaletteAction action,
                       std::int64_t score = 0, const std::vector<std::string>& keywords = {},
                       std::string_view body = {});

    // The entry with its score for the folded query `query` split into `tokens`; none when
    // it does not match.
    std::optional<CommandPaletteItem> scored(const std::string& query,
                                             const std::vector<std::string>& tokens) const;

    bool operator==(const CommandPaletteItem&) const = default;
};

// Every input of one palette search. Equal when the queries are equal texts, the clients are
// the same object, the revisions agree and the workspace entries are equal one by one.
struct PaletteSearchRequest {
    // As typed: neither trimmed nor folded.
    std::string query;
    std::shared_ptr<client::QuorRadozuClient> client;
    // Present only while the board section is shown.
    std::optional<std::uint64_t> revision;
    std::vector<CommandPaletteItem> workspace;

    bool operator==(const PaletteSearchRequest&) const = default;
};

namespace CommandPaletteEngine {

// True once the search is to give up; an empty function never cancels.
using CancelCheck = std::function<bool()>;

// The workspace entries in builder order. `sessions` none: the snapshot's sessions.
// `sessionNames`: names the user gave sessions, by session id.
std::vector<CommandPaletteItem> workspaceItems(
    const StateSnapshot& snapshot, bool hasLocalDaemonBinary, bool isLiveConnected,
    bool connectionCommandsOnly,
    const std::optional<std::vector<const SessionSnapshot*>>& sessions = std::nullopt,
    const std::map<std::string, std::string>& sessionNames = {});

std::vector<CommandPaletteItem> boardArchiveItems(const std::vector<BoardEntry>& entries);
CommandPaletteItem boardItem(const BoardEntry& entry);

// The entries to show for `query`, each with its score. `cancelled` is asked before each
// entry of a non-empty query; once it answers true the result is empty, so a caller that
// replaced the search by a newer one discards the older result.
std::vector<CommandPaletteItem> matches(const std::string& query,
                                        const std::vector<CommandPaletteItem>& workspace,
                                        const std::vector<CommandPaletteItem>& boardArchive,
                                        const CancelCheck& cancelled = {});

// `matches` over entries built from the snapshot alone (no session names; the board records
// only when asked for and the board is connected).
std::vector<CommandPaletteItem> search(const std::string& query, const StateSnapshot& snapshot,
                                       bool hasLocalDaemonBinary, bool isLiveConnected,
                                       bool includingBoardArchive);

// One target text scored for one whole query: 1 for an empty query, 1000 equal, 850 prefix,
// 700 contained, 100 in order; none otherwise.
std::optional<std::int64_t> fuzzyScore(std::string_view query, std::string_view target);

// Whether every user-perceived character of `needle` occurs in `haystack` in the same order;
// true for an empty needle.
bool isOrderedSubsequence(std::string_view needle, std::string_view haystack);

// The palette's session order: running first, then the later start, then the smaller id.
bool precedes(const SessionSnapshot& a, const SessionSnapshot& b);

}  // namespace CommandPaletteEngine

}  // namespace quorlex::store
