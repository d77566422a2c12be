// Enumerations that travel between the daemon, the app and the command-line programs:
// their value sets, wire names and the strict readers for words typed by the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quor_protocol {

enum class SessionKind { claude, codex, shell };
enum class ModelClass { frontier, standard };
enum class ModelTier { opus, sol, fable, astra, sonnet, terra, luna };
enum class EffortLevel { low, medium, high, max };
enum class SteerMode { auto_, now, queue, interrupt };
enum class SessionAction { approve, deny, trust_folder, ctrl_c };
enum class TokenScope { stream_steer, admin };
// The recognized screen states; the holder's dialog kinds are exactly these.
enum class ScreenState {
    empty_input_box,
    limit_dialog,
    folder_trust_dialog,
    permission_prompt,
    client_reset_wait,
    reset_ready_prompt,
    unrecognized,
};

// The outcome of reading a typed word: a value, or the user's error sentence.
template <typename T>
class WordResult {
  public:
    static WordResult ok(T value) { return WordResult(std::move(value)); }
    static WordResult fail(std::string message) { return WordResult(std::move(message)); }

    bool has_value() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return has_value(); }
    const T& value() const { return std::get<T>(state_); }
    const T& operator*() const { return value(); }
    // Empty when a value was read.
    const std::string& error() const {
        static const std::string none;
        return has_value() ? none : std::get<std::string>(state_);
    }

  private:
    explicit WordResult(T value) : state_(std::move(value)) {}
    explicit WordResult(std::string message) : state_(std::move(message)) {}
    std::variant<T, std::string> state_;
};

// Wire names (the lower-case value names).
std::string_view wire_name(SessionKind value);
std::string_view wire_name(ModelClass value);
std::string_view wire_name(ModelTier value);
std::string_view wire_name(EffortLevel value);
std::string_view wire_name(SteerMode value);
std::string_view wire_name(SessionAction value);
std::string_view wire_name(TokenScope value);
std::string_view wire_name(ScreenState value);

// Exact readers of wire names (no trimming, no case folding, no aliases).
std::optional<SessionKind> session_kind_from_wire(std::string_view text);
std::optional<ModelClass> model_class_from_wire(std::string_view text);
std::optional<ModelTier> model_tier_from_wire(std::string_view text);
std::optional<EffortLevel> effort_level_from_wire(std::string_view text);
std::optional<SteerMode> steer_mode_from_wire(std::string_view text);
std::optional<SessionAction> session_action_from_wire(std::string_view text);
std::optional<TokenScope> token_scope_from_wire(std::string_view text);
std::optional<ScreenState> screen_state_from_wire(std::string_view text);

// Readers of typed words: trimmed of Unicode white space, ASCII letters lower-cased, then
// compared exactly; an unknown word fails with the enumeration's message.
WordResult<SessionKind> parse_session_kind(std::string_view word);
WordResult<ModelClass> parse_model_class(std::string_view word);
// Accepts the tier names and the known model ids.
WordResult<ModelTier> parse_model_tier(std::string_view word);
WordResult<EffortLevel> parse_effort_level(std::string_view word);
WordResult<SteerMode> parse_steer_mode(std::string_view word);
// Accepts "trust-folder" and "ctrl-c" beside the wire names.
WordResult<SessionAction> parse_session_action(std::string_view word);
WordResult<TokenScope> parse_token_scope(std::string_view word);

}  // namespace quor_protocol
