/*
 * Turns the hosted-board setup records into JSON and back, and turns the user's choice into
 * connection parameters. Typed text becomes a target through normalized(), whereas fromJson takes
 * the target's fields as they arrive. A preview then does two jobs: it recognises an already
 * connected board by address and actor, and it supplies the address and actor expected by the new
 * connection.
 */
#include "model/HostedBoardSetup.hpp"

namespace quorlex {
namespace {

// Strips ASCII blanks at both ends and keeps those inside: for " a b " first is 1 and the last
// non-blank is 3, so 3 characters, "a b", remain. Text of blanks alone gives an empty string.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

VercelBoardTeam VercelBoardTeam::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("slug"), in.required<std::string>("name"), in.required<bool>("current")};
}

OrderedJson VercelBoardTeam::toJson() const {
    ObjectWriter out;
    out.put("slug", slug).put("name", name).put("current", current);
    return out.take();
}

VercelBoardTeams VercelBoardTeams::fromJson(const Json& value) {
    return {ObjectReader(value).required<std::vector<VercelBoardTeam>>("teams")};
}

OrderedJson VercelBoardTeams::toJson() const {
    ObjectWriter out;
    out.put("teams", teams);
    return out.take();
}

VercelBoardTarget VercelBoardTarget::normalized(std::string_view scope, std::string_view boardName) {
    VercelBoardTarget t{trimmed(scope), trimmed(boardName)};
    // boardName is engaged by the line above, so it can be dereferenced. The comparison follows
    // trimming and respects case: " default " is dropped, "Default" stays a name.
    if (t.boardName->empty() || *t.boardName == "default") t.boardName.reset();
    return t;
}

VercelBoardTarget VercelBoardTarget::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("scope"), in.optional<std::string>("board_name")};
}

OrderedJson VercelBoardTarget::toJson() const {
    ObjectWriter out;
    out.put("scope", scope).putOptional("board_name", boardName);
    return out.take();
}

VercelBoardPreview VercelBoardPreview::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("board_url"),          in.optional<std::string>("board_name"),
            in.required<std::string>("actor"),              in.required<std::string>("handle"),
            in.required<std::vector<std::string>>("channels"), in.required<bool>("has_more")};
}

OrderedJson VercelBoardPreview::toJson() const {
    ObjectWriter out;
    out.put("board_url", boardURL).putOptional("board_name", boardName).put("actor", actor);
    out.put("handle", handle).put("channels", channels).put("has_more", hasMore);
    return out.take();
}

std::set<std::string> VercelBoardPreview::hostedBoardChannels(const BoardSnapshot& board) const {
    // Every condition must hold, or the board counts as a different one. boardName is not
    // compared, because address and actor decide. An empty result can also mean the matching board
    // subscribes to nothing.
    if (!board.connected || board.mode != "vercel" || board.boardUrl != boardURL || board.actor != actor)
        return {};
    std::set<std::string> out;
    for (const auto& s : board.subscribedChannels) out.insert(s.channel);
    return out;
}

// Without a preview the expected address and actor are left as BoardConnectParams starts them. The
// set makes the channel list free of duplicates.
BoardConnectParams hostedBoardConnectParams(const VercelBoardTarget& target,
                                            const std::optional<VercelBoardPreview>& preview,
                                            const std::set<std::string>& channels) {
    BoardConnectParams p;
    p.mode = "vercel";
    p.scope = target.scope;
    p.boardName = target.boardName;
    p.channels = std::vector<std::string>(channels.begin(), channels.end());
    if (preview) {
        p.expectedBoardUrl = preview->boardURL;
        p.expectedActor = preview->actor;
    }
    return p;
}

}  // namespace quorlex
