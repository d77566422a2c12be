// The app's fixed colour rules (agent states, status pill tones, providers) and its two short
// time texts, so every view colours and prints them alike. Pure; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "model/Enumerations.hpp"
#include "ui/Colors.hpp"

namespace quorlex::ui::QuorTheme {

ThemeColor stateColor(AgentState state);
// The tone word lower-cased whole (no trimming): good/warn/bad/info families, else secondary.
ThemeColor pillColor(const QString& tone);
ThemeColor providerColor(const QString& provider);
ThemeColor providerColor(std::string_view provider);

// "just now", "12s ago", "5m ago", "3h ago", "400d ago".
QString formatRelativeAge(std::int64_t from, std::int64_t now);
// "—" without a target, "now", "1m" (any wait under a minute), "1h 0m", "1d 1h".
QString formatCountdown(std::optional<std::int64_t> target, std::int64_t now);

}  // namespace quorlex::ui::QuorTheme
