// Small rules every demo engine operation shares: first-match lookups, turn numbering, the
// refusal it throws, and character-wise text edits on UTF-8 text. Internal to the engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/QuorRPCError.hpp"
#include "model/SessionSnapshot.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::demo::detail {

// The refusal codes of the demo; the usage-limit one is the real daemon's.
inline constexpr std::string_view notFound = quor_protocol::error_code::not_found;
inline constexpr std::string_view limitDialogBlocked =
    quor_protocol::error_code::limit_dialog_blocked;
inline constexpr std::string_view noReadyTask = quor_protocol::error_code::no_ready_task;
// The prompt glyph and its blank: an empty agent prompt.
inline constexpr std::string_view emptyPrompt = "\u276F ";

[[noreturn]] inline void refuse(std::string_view code, std::string message) {
    throw QuorRPCError::daemonError(std::string(code), std::move(message));
}

// The index of the first element whose key equals `key`.
template <class T, class Key>
std::optional<std::size_t> firstIndex(const std::vector<T>& items, Key key,
                                      std::string_view wanted) {
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const T& item) { return key(item) == wanted; });
    if (it == items.end()) return std::nullopt;
    return static_cast<std::size_t>(it - items.begin());
}

template <class T>
std::optional<std::size_t> indexById(const std::vector<T>& items, std::string_view id) {
    return firstIndex(items, [](const T& item) -> const std::string& { return item.id; }, id);
}

// The seq of the last turn (not the largest), or 0 without turns.
inline std::int64_t lastTurnNumber(const SessionSnapshot& session) {
    return session.turns.empty() ? 0 : session.turns.back().seq;
}

inline TurnItem turn(std::string id, std::int64_t seq, std::int64_t timestamp,
                     std::string_view role, std::string summary) {
    TurnItem item;
    item.id = std::move(id);
    item.seq = seq;
    item.timestamp = timestamp;
    item.role = std::string(role);
    item.summary = std::move(summary);
    return item;
}

// Characters are Unicode scalars; a cut never splits one.
std::size_t characterCount(std::string_view text);
std::string_view firstCharacters(std::string_view text, std::size_t count);
void dropLastCharacter(std::string& text);

}  // namespace quorlex::demo::detail
