// Readers and writers of the board method records, and the connect-board form check.
#include "model/BoardMethods.hpp"

#include "model/UrlParts.hpp"
#include "protocol/text.hpp"

namespace quorlex {

namespace {

// Comma-separated channel names as typed: blanks and "#" marks around each name go, empty
// names are dropped, and nothing left means the general channel.
std::vector<std::string> channelsFromText(std::string_view text) {
    // For example, " #ops , ,##dev#" gives "ops" and "dev": the first piece is trimmed to "#ops"
    // and loses its mark, the middle one is blank and dropped, and the last loses its marks on
    // both sides. Order is kept, and so are duplicates.
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets `start` equal the size, as after the trailing comma in "a,". `substr` accepts that
    // position and gives an empty piece, which is skipped.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            piece = quor_protocol::trim_unicode_whitespace(piece);
            while (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == '#') piece.remove_suffix(1);
            if (!piece.empty()) out.emplace_back(piece);
        }
        // The last piece must end the loop here: `npos + 1` wraps to 0 and the scan would start
        // over without end.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Callers can count on at least one name, even for text such as "#, ,".
    if (out.empty()) out.emplace_back("general");
    return out;
}

// Changes only the bytes A to Z, whatever the locale; all others, including those of UTF-8
// sequences, stay as they are.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// Turns the typed form into parameters, or gives nullopt when the chosen mode lacks something it
// needs. Input that belongs to another mode is ignored rather than refused: a local board takes
// neither address, scope, name nor token.
std::optional<BoardConnectParams> BoardConnectParams::manual(
    BoardConnectionMode mode, std::string_view url, std::string_view scope, std::string_view name,
    std::string_view token, std::string_view channels) {
    // The trimmed texts are views into the caller's arguments, so whatever is kept is copied into
    // `out` as a string.
    const std::string_view scopeText = quor_protocol::trim_unicode_whitespace(scope);
    const std::string_view nameText = quor_protocol::trim_unicode_whitespace(name);

    BoardConnectParams out;
    out.mode = std::string(rawValue(mode));
    // A blank name leaves `boardName` unset instead of storing an empty string.
    if (mode == BoardConnectionMode::vercel && !nameText.empty())
        out.boardName = std::string(nameText);
    // Set before the modes part, so each accepted form carries channels.
    out.channels = channelsFromText(channels);

    switch (mode) {
        case BoardConnectionMode::local:
            return out;
        case BoardConnectionMode::vercel:
            // This mode is identified by its scope, so a blank one refuses the form; the address
            // and token aren't looked at.
            if (scopeText.empty()) return std::nullopt;
            out.scope = std::string(scopeText);
            return out;
        case BoardConnectionMode::custom:
            // Only the custom mode goes on to the address checks below.
            break;
    }

    const std::string_view address = quor_protocol::trim_unicode_whitespace(url);
    const auto parts = UrlParts::split(address);
    if (!parts || !parts->host || parts->host->empty()) return std::nullopt;
    // User details, a query or a fragment refuse the whole address; they aren't stripped.
    if (parts->hasUser || parts->hasQuery || parts->hasFragment) return std::nullopt;
    // Lowered for the comparison only, so "HTTPS" is accepted and `boardUrl` keeps the spelling as
    // typed.
    const std::string scheme = asciiLower(parts->scheme);
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const std::string_view tokenText = quor_protocol::trim_unicode_whitespace(token);
    // A blank token counts as none and skips the check below, so an address refused with a token
    // can still be accepted without one.
    if (!tokenText.empty()) {
        if (!carriesTokenSafely(*parts)) return std::nullopt;
        out.token = std::string(tokenText);
    }
    // The trimmed text itself is stored, not an address put together again from its parts.
    out.boardUrl = std::string(address);
    return out;
}

// Only `mode` is required, and it is taken as text without comparing it to the known modes. The
// rules of `manual` aren't applied here, so a record read this way may hold combinations that the
// form would refuse.
BoardConnectParams BoardConnectParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    BoardConnectParams out;
    out.mode = in.required<std::string>("mode");
    out.boardUrl = in.optional<std::string>("board_url");
    out.scope = in.optional<std::string>("scope");
    out.boardName = in.optional<std::string>("board_name");
    out.token = in.optional<std::string>("token");
    out.channels = in.optional<std::vector<std::string>>("channels");
    // `manual` leaves this and `expectedActor` unset; here they come from the record.
    out.expectedBoardUrl = in.optional<std::string>("expected_board_url");
    out.expectedActor = in.optional<std::string>("expected_actor");
    return out;
}

// The keys must stay the same as those `fromJson` reads, so a new field has to be added in both
// places.
OrderedJson BoardConnectParams::toJson() const {
    ObjectWriter out;
    out.put("mode", mode)
        .putOptional("board_url", boardUrl)
        .putOptional("scope", scope)
        .putOptional("board_name", boardName)
        .putOptional("token", token)
        .putOptional("channels", channels)
        .putOptional("expected_board_url", expectedBoardUrl)
        .putOptional("expected_actor", expectedActor);
    return out.take();
}

BoardSubscribeChannelParams BoardSubscribeChannelParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The values are matched to members by position, here and in the readers below. Two neighbours
    // of the same type could be swapped without a compile error, so keep the order in step with
    // the struct.
    return {in.required<std::string>("channel"), in.optional<std::string>("project"),
            in.optional<bool>("auto_claim")};
}

OrderedJson BoardSubscribeChannelParams::toJson() const {
    ObjectWriter out;
    out.put("channel", channel).putOptional("project", project);
    out.putOptional("auto_claim", autoClaim);
    return out.take();
}

BoardCreateTaskParams BoardCreateTaskParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Text, labels and needs are passed on as they came: nothing is trimmed or checked for being
    // empty.
    return {in.required<std::string>("channel"), in.required<std::string>("text"),
            in.optional<std::map<std::string, std::string>>("labels"),
            in.optional<std::vector<std::string>>("needs"),
            in.optional<std::uint64_t>("estimate_seconds")};
}

OrderedJson BoardCreateTaskParams::toJson() const {
    ObjectWriter out;
    out.put("channel", channel)
        .put("text", text)
        .putOptional("labels", labels)
        .putOptional("needs", needs)
        .putOptional("estimate_seconds", estimateSeconds);
    return out.take();
}

BoardClaimAndRouteParams BoardClaimAndRouteParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // One field holds either a task id or a channel name; which of the two it is isn't decided
    // here. `project` and `cwd` are both optional strings, so their order needs care.
    return {in.required<std::string>("id_or_channel"), in.optional<bool>("ready"),
            in.optional<std::string>("project"), in.optional<std::string>("cwd")};
}

OrderedJson BoardClaimAndRouteParams::toJson() const {
    ObjectWriter out;
    out.put("id_or_channel", idOrChannel)
        .putOptional("ready", ready)
        .putOptional("project", project)
        .putOptional("cwd", cwd);
    return out.take();
}

BoardClaimAndRouteResult BoardClaimAndRouteResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The task and the session it was routed to are both required.
    return {in.required<BoardTaskView>("task"), in.required<SessionSnapshot>("session")};
}

OrderedJson BoardClaimAndRouteResult::toJson() const {
    ObjectWriter out;
    out.put("task", task).put("session", session);
    return out.take();
}

BoardBlockTaskParams BoardBlockTaskParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    // Blocking requires a reason, while completing a task below may leave out its result.
    return {in.required<std::string>("id"), in.required<std::string>("reason")};
}

OrderedJson BoardBlockTaskParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("reason", reason);
    return out.take();
}

BoardCompleteTaskParams BoardCompleteTaskParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id"), in.optional<std::string>("result")};
}

OrderedJson BoardCompleteTaskParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).putOptional("result", result);
    return out.take();
}

BoardThreadReadResult BoardThreadReadResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // `replies` is required, so a thread nobody has answered is given as an empty list.
    return {in.required<BoardMessageDetail>("root"),
            in.required<std::vector<BoardMessageDetail>>("replies")};
}

OrderedJson BoardThreadReadResult::toJson() const {
    ObjectWriter out;
    out.put("root", root).put("replies", replies);
    return out.take();
}

BoardThreadReplyParams BoardThreadReplyParams::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id"), in.required<std::string>("text")};
}

OrderedJson BoardThreadReplyParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("text", text);
    return out.take();
}

BoardThreadReplyResult BoardThreadReplyResult::fromJson(const Json& value) {
    const ObjectReader in(value);
    // `posted` may be false in a well-formed record, so reading one without an error doesn't mean
    // that the reply was posted; look at the value.
    return {in.required<bool>("posted")};
}

OrderedJson BoardThreadReplyResult::toJson() const {
    ObjectWriter out;
    out.put("posted", posted);
    return out.take();
}

}  // namespace quorlex
