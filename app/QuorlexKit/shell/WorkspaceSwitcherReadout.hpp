// The counts behind the section switcher, the text each section reads out from them, and
// what the switcher draws as each section's icon.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "model/Enumerations.hpp"
#include "model/SessionActivity.hpp"

namespace quorlex::shell {

struct WorkspaceSwitcherReadout {
    AgentWorkspaceStatus agents = AgentWorkspaceStatus::empty;
    // Scheduled prompts; none while the count is unavailable.
    std::optional<std::int64_t> schedules;
    std::int64_t profiles = 0;
    std::int64_t devices = 0;
    bool operator==(const WorkspaceSwitcherReadout&) const = default;
};

// "Needs you", "1 schedule", "12,345 schedules", "1 profile, 3 devices", ...
QString readoutText(AppSection section, const WorkspaceSwitcherReadout& readout);

enum class DrawnGlyph { agents, schedules, board, router };

struct SwitcherGlyphContent {
    enum class Kind { statusIcon, countCircle, countsPair, drawn, nothing };
    Kind kind = Kind::nothing;
    SessionActivity::Phase phase = SessionActivity::Phase::ready;  // statusIcon
    std::int64_t count = 0;                                        // countCircle
    DrawnGlyph glyph = DrawnGlyph::agents;                         // drawn
    bool operator==(const SwitcherGlyphContent&) const = default;
};

// What a section's switcher item shows; `showsFallback` keeps the drawn glyph of a section
// with nothing live to show (the agents glyph shows regardless).
SwitcherGlyphContent switcherGlyphContent(AppSection section,
                                          const WorkspaceSwitcherReadout& readout,
                                          bool showsFallback);
// Changes of this value fade the section's icon; the board's never does.
int switcherGlyphFadeKey(AppSection section, const WorkspaceSwitcherReadout& readout);

}  // namespace quorlex::shell
