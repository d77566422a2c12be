// Wire names and strict word readers of the protocol enumerations.
#include "protocol/enums.hpp"

#include "protocol/model_catalog.hpp"
#include "protocol/text.hpp"

namespace quor_protocol {
namespace {

// All readers below compare the result of this step, so " Claude " matches the wire name "claude".
// A word of white space alone becomes empty and matches no wire name.
std::string normalize_word(std::string_view word) {
    return ascii_lower(trim_unicode_whitespace(word));
}

// Builds the message with the normalized word between the quotes.
std::string message(std::string_view before, const std::string& word, std::string_view after) {
    std::string out(before);
    out += word;
    out += after;
    return out;
}

// Shared path of the readers that accept wire names only. `before` and `after` frame the
// normalized word, not the typed one, so " Foo" is reported as 'foo'.
template <WireEnum E>
WordResult<E> parse_word(std::string_view word, std::string_view before, std::string_view after) {
    std::string normalized = normalize_word(word);
    // Tests whether the optional holds a value, not the value itself, so the first enumerator,
    // which is 0, still counts as found.
    if (auto value = from_wire<E>(normalized)) return WordResult<E>::ok(*value);
    return WordResult<E>::fail(message(before, normalized, after));
}

}  // namespace

WordResult<SessionKind> parse_session_kind(std::string_view word) {
    // The expected words are spelled out here, apart from the `WireNames` table, so a new kind
    // must be added in both places.
    return parse_word<SessionKind>(word, "invalid session kind '",
                                   "'; expected claude, codex, or shell");
}

WordResult<ModelClass> parse_model_class(std::string_view word) {
    return parse_word<ModelClass>(word, "invalid model class '",
                                  "'; expected frontier or standard");
}

WordResult<ModelTier> parse_model_tier(std::string_view word) {
    std::string normalized = normalize_word(word);
    if (auto tier = from_wire<ModelTier>(normalized)) return WordResult<ModelTier>::ok(*tier);
    // Reached only when the word is no tier name, so a tier name takes precedence over a model id.
    if (auto tier = tier_of_model_id(normalized)) return WordResult<ModelTier>::ok(*tier);
    return WordResult<ModelTier>::fail(
        message("unsupported model '", normalized,
                "'; use opus, sol, fable, astra, sonnet, terra, or luna"));
}

WordResult<EffortLevel> parse_effort_level(std::string_view word) {
    return parse_word<EffortLevel>(word, "invalid effort '",
                                   "'; expected low, medium, high, or max");
}

WordResult<SteerMode> parse_steer_mode(std::string_view word) {
    // "auto" gives `SteerMode::auto_`, since `auto` is a C++ keyword and names are matched by
    // position.
    return parse_word<SteerMode>(word, "invalid steer mode '",
                                 "'; expected auto, now, queue, or interrupt");
}

WordResult<SessionAction> parse_session_action(std::string_view word) {
    std::string normalized = normalize_word(word);
    // The hyphenated spellings are absent from the wire table, so `from_wire` alone would reject
    // them. Comparing after normalization lets "Ctrl-C" match too.
    if (normalized == "trust-folder")
        return WordResult<SessionAction>::ok(SessionAction::trust_folder);
    if (normalized == "ctrl-c") return WordResult<SessionAction>::ok(SessionAction::ctrl_c);
    if (auto value = from_wire<SessionAction>(normalized))
        return WordResult<SessionAction>::ok(*value);
    return WordResult<SessionAction>::fail(message(
        "invalid action '", normalized, "'; expected approve, deny, trust_folder, or ctrl_c"));
}

WordResult<TokenScope> parse_token_scope(std::string_view word) {
    // No hyphenated alias here: "stream-steer" fails, unlike "trust-folder" above.
    return parse_word<TokenScope>(word, "invalid token scope '",
                                  "'; expected stream_steer or admin");
}

}  // namespace quor_protocol
