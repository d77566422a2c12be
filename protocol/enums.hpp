// Enumerations that travel between the holder, the daemon, the app and the command-line
// programs: their value sets, wire names and the strict readers for words typed by the user.
// The app's model reads the same types leniently (app/QuorlexKit/model/JsonFields.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quor_protocol {

enum class SessionKind { claude, codex, shell };
// What a session is doing, as the daemon reports it.
enum class AgentState {
    starting,
    thinking,
    tool_running,
    needs_permission,
    needs_input,
    rate_limited,
    idle,
    done,
    failed,
    unknown,
};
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
enum class ModelClass { frontier, standard };
enum class ModelTier { opus, sol, fable, astra, sonnet, terra, luna };
enum class EffortLevel { low, medium, high, max };
enum class SteerMode { auto_, now, queue, interrupt };
// The one-key answers to a terminal prompt.
enum class SessionAction { approve, deny, trust_folder, ctrl_c };
enum class TokenScope { stream_steer, admin };
enum class NotificationLevel { info, warn, urgent };
enum class BoardConnectionMode { vercel, local, custom };

// The wire names of an enumeration's values, indexed by value (declaration order).
template <class E>
struct WireNames;

template <>
struct WireNames<SessionKind> {
    static constexpr std::array<std::string_view, 3> names{"claude", "codex", "shell"};
};
template <>
struct WireNames<AgentState> {
    static constexpr std::array<std::string_view, 10> names{
        "starting",     "thinking", "tool_running", "needs_permission", "needs_input",
        "rate_limited", "idle",     "done",         "failed",           "unknown"};
};
template <>
struct WireNames<ScreenState> {
    static constexpr std::array<std::string_view, 7> names{
        "empty_input_box",   "limit_dialog",       "folder_trust_dialog", "permission_prompt",
        "client_reset_wait", "reset_ready_prompt", "unrecognized"};
};
template <>
struct WireNames<ModelClass> {
    static constexpr std::array<std::string_view, 2> names{"frontier", "standard"};
};
template <>
struct WireNames<ModelTier> {
    static constexpr std::array<std::string_view, 7> names{"opus",   "sol",   "fable", "astra",
                                                           "sonnet", "terra", "luna"};
};
template <>
struct WireNames<EffortLevel> {
    static constexpr std::array<std::string_view, 4> names{"low", "medium", "high", "max"};
};
template <>
struct WireNames<SteerMode> {
    static constexpr std::array<std::string_view, 4> names{"auto", "now", "queue", "interrupt"};
};
template <>
struct WireNames<SessionAction> {
    static constexpr std::array<std::string_view, 4> names{"approve", "deny", "trust_folder",
                                                           "ctrl_c"};
};
template <>
struct WireNames<TokenScope> {
    static constexpr std::array<std::string_view, 2> names{"stream_steer", "admin"};
};
template <>
struct WireNames<NotificationLevel> {
    static constexpr std::array<std::string_view, 3> names{"info", "warn", "urgent"};
};
template <>
struct WireNames<BoardConnectionMode> {
    static constexpr std::array<std::string_view, 3> names{"vercel", "local", "custom"};
};

template <class E>
concept WireEnum = std::is_enum_v<E> && requires {
    WireNames<E>::names;
};

// The name of a value in a table indexed by value; empty for a value outside the table.
template <class E, std::size_t N>
constexpr std::string_view name_in(const std::array<std::string_view, N>& names, E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

// The value whose name equals the text exactly (no trimming, no case folding, no aliases).
template <class E, std::size_t N>
constexpr std::optional<E> value_in(const std::array<std::string_view, N>& names,
                                    std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

template <WireEnum E>
constexpr std::string_view wire_name(E value) {
    return name_in(WireNames<E>::names, value);
}

template <WireEnum E>
constexpr std::optional<E> from_wire(std::string_view text) {
    return value_in<E>(WireNames<E>::names, text);
}

inline std::optional<SessionKind> session_kind_from_wire(std::string_view text) {
    return from_wire<SessionKind>(text);
}
inline std::optional<ModelClass> model_class_from_wire(std::string_view text) {
    return from_wire<ModelClass>(text);
}
inline std::optional<ModelTier> model_tier_from_wire(std::string_view text) {
    return from_wire<ModelTier>(text);
}
inline std::optional<EffortLevel> effort_level_from_wire(std::string_view text) {
    return from_wire<EffortLevel>(text);
}
inline std::optional<SteerMode> steer_mode_from_wire(std::string_view text) {
    return from_wire<SteerMode>(text);
}
inline std::optional<SessionAction> session_action_from_wire(std::string_view text) {
    return from_wire<SessionAction>(text);
}
inline std::optional<TokenScope> token_scope_from_wire(std::string_view text) {
    return from_wire<TokenScope>(text);
}
inline std::optional<ScreenState> screen_state_from_wire(std::string_view text) {
    return from_wire<ScreenState>(text);
}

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
