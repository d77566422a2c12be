/*
 * Maps states, tone words and provider names to theme colours, and turns pairs of second counts
 * into short texts. The colour lookups end in a neutral colour, so an unrecognised value still
 * gets one. Both time texts take their difference through one saturating subtraction, then choose
 * the unit by size, with the current time passed in by the caller.
 */
#include "ui/QuorTheme.hpp"

#include <limits>

namespace quorlex::ui::QuorTheme {

ThemeColor stateColor(AgentState state) {
    switch (state) {
        case AgentState::starting:
        case AgentState::thinking: return ThemeColor::named(SystemColor::blue);
        case AgentState::tool_running: return ThemeColor::named(SystemColor::indigo);
        case AgentState::needs_permission: return ThemeColor::named(SystemColor::orange);
        case AgentState::needs_input: return ThemeColor::named(SystemColor::yellow);
        case AgentState::rate_limited: return ThemeColor::named(SystemColor::pink);
        case AgentState::idle: return ThemeColor::named(SystemColor::green);
        case AgentState::done: return ThemeColor::named(SystemColor::secondary);
        case AgentState::failed: return ThemeColor::named(SystemColor::red);
        case AgentState::unknown: break;
    }
    // Reached by the unknown state and by a value outside the enumerators, since the switch has no
    // default case.
    return ThemeColor::named(SystemColor::gray);
}

ThemeColor pillColor(const QString& tone) {
    const QString word = tone.toLower();
    auto any = [&](std::initializer_list<const char*> words) {
        for (const char* w : words)
            if (word == QLatin1String(w)) return true;
        return false;
    };
    // Words must match whole, so "Warning" gives orange but "warnings" falls through to secondary.
    if (any({"good", "green", "ok", "success"})) return ThemeColor::named(SystemColor::green);
    if (any({"warn", "warning", "amber"})) return ThemeColor::named(SystemColor::orange);
    if (any({"bad", "error", "danger", "red"})) return ThemeColor::named(SystemColor::red);
    if (any({"info", "blue"})) return ThemeColor::named(SystemColor::blue);
    return ThemeColor::named(SystemColor::secondary);
}

ThemeColor providerColor(const QString& provider) {
    const QString name = provider.toLower();
    if (name == QLatin1String("claude")) return ThemeColor::rgb(0.85, 0.46, 0.28);
    if (name == QLatin1String("codex")) return ThemeColor::rgb(0.22, 0.67, 0.56);
    return ThemeColor::named(SystemColor::secondary);
}

ThemeColor providerColor(std::string_view provider) {
    // The length is passed explicitly because a string_view need not end in a null character.
    return providerColor(QString::fromUtf8(provider.data(), qsizetype(provider.size())));
}

namespace {

// a − b without overflow: saturates at the ends of the 64-bit range.
std::int64_t saturatingDifference(std::int64_t a, std::int64_t b) {
    std::int64_t d = 0;
    if (!__builtin_sub_overflow(a, b, &d)) return d;
    // Subtraction overflows only when the operands have opposite signs, so comparing them tells
    // which end of the range was passed.
    return a > b ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

QString formatRelativeAge(std::int64_t from, std::int64_t now) {
    // Zero and negative start times count as no usable time and skip the arithmetic.
    if (from < 1) return QStringLiteral("just now");
    // A start later than now is clamped to zero and reads "0s ago". The divisions below drop the
    // remainder, so 3599 seconds reads "59m ago".
    const std::int64_t d = std::max<std::int64_t>(saturatingDifference(now, from), 0);
    if (d < 60) return QString::number(d) + QStringLiteral("s ago");
    if (d < 3600) return QString::number(d / 60) + QStringLiteral("m ago");
    if (d < 86400) return QString::number(d / 3600) + QStringLiteral("h ago");
    return QString::number(d / 86400) + QStringLiteral("d ago");
}

QString formatCountdown(std::optional<std::int64_t> target, std::int64_t now) {
    if (!target) return QString(QChar(0x2014));
    const std::int64_t s = saturatingDifference(*target, now);
    // A target that is due or already past reads "now", so the parts below are computed from a
    // positive s.
    if (s < 1) return QStringLiteral("now");
    // For 90061 seconds, days is 1, hours is 3661 / 3600 = 1 and minutes is 61 / 60 = 1. The text
    // shows the two largest units, "1d 1h".
    const std::int64_t days = s / 86400;
    const std::int64_t hours = (s % 86400) / 3600;
    const std::int64_t minutes = (s % 3600) / 60;
    if (s >= 86400) return QStringLiteral("%1d %2h").arg(days).arg(hours);
    if (s >= 3600) return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    // A wait of 45 seconds has zero whole minutes and is raised to "1m", so it never reads "0m".
    return QStringLiteral("%1m").arg(std::max<std::int64_t>(minutes, 1));
}

}  // namespace quorlex::ui::QuorTheme
