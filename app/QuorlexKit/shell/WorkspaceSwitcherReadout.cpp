/*
 * Turns the switcher's counts into the text, the icon content and the fade key of a section. The
 * functions keep no state and depend on their arguments, so the glyph can compare an old readout
 * with a new one by calling them for both. The devices and radozu sections share one result
 * throughout.
 */
#include "shell/WorkspaceSwitcherReadout.hpp"

#include "ui/Strings.hpp"

namespace quorlex::shell {

namespace {

QString counted(std::int64_t n, const QString& one, const QString& many) {
    return ui::countedText(static_cast<long long>(n), one, many);
}

QString agentsText(AgentWorkspaceStatus status) {
    switch (status) {
        case AgentWorkspaceStatus::empty: return QStringLiteral("No live agents");
        case AgentWorkspaceStatus::ready: return QStringLiteral("All agents ready");
        case AgentWorkspaceStatus::unconfirmed: return QStringLiteral("Agent status unconfirmed");
        case AgentWorkspaceStatus::working: return QStringLiteral("Working");
        case AgentWorkspaceStatus::needsYou: return QStringLiteral("Needs you");
    }
    return {};
}

SwitcherGlyphContent drawnOrNothing(DrawnGlyph glyph, bool showsFallback) {
    // The default content has kind nothing, which has zero width and leaves the item without an
    // icon.
    if (!showsFallback) return {};
    SwitcherGlyphContent c;
    c.kind = SwitcherGlyphContent::Kind::drawn;
    c.glyph = glyph;
    return c;
}

}  // namespace

QString readoutText(AppSection section, const WorkspaceSwitcherReadout& r) {
    switch (section) {
        case AppSection::agents: return agentsText(r.agents);
        case AppSection::schedules:
            // A missing count is told apart from zero here, while the icon treats both alike.
            if (!r.schedules) return QStringLiteral("Schedule count unavailable");
            return counted(*r.schedules, QStringLiteral("schedule"), QStringLiteral("schedules"));
        case AppSection::board: return {};
        case AppSection::radozu:
        case AppSection::devices:
            return counted(r.profiles, QStringLiteral("profile"), QStringLiteral("profiles")) +
                   QStringLiteral(", ") +
                   counted(r.devices, QStringLiteral("device"), QStringLiteral("devices"));
    }
    return {};
}

SwitcherGlyphContent switcherGlyphContent(AppSection section, const WorkspaceSwitcherReadout& r,
                                          bool showsFallback) {
    using Kind = SwitcherGlyphContent::Kind;
    using Phase = SessionActivity::Phase;
    SwitcherGlyphContent c;
    switch (section) {
        case AppSection::agents:
            switch (r.agents) {
                case AgentWorkspaceStatus::ready: c.phase = Phase::ready; break;
                case AgentWorkspaceStatus::working: c.phase = Phase::working; break;
                case AgentWorkspaceStatus::needsYou: c.phase = Phase::input; break;
                // Empty and unconfirmed have no status mark; passing true keeps the glyph whatever
                // showsFallback says.
                default: return drawnOrNothing(DrawnGlyph::agents, true);
            }
            c.kind = Kind::statusIcon;
            return c;
        case AppSection::schedules:
            // A missing count reads as 0 and takes this exit, so the optional surely holds a value
            // below.
            if (r.schedules.value_or(0) < 1) return drawnOrNothing(DrawnGlyph::schedules, showsFallback);
            c.kind = Kind::countCircle;
            c.count = *r.schedules;
            return c;
        case AppSection::board: return drawnOrNothing(DrawnGlyph::board, showsFallback);
        case AppSection::radozu:
        case AppSection::devices:
            // One count above zero is enough: 0 profiles and 2 devices still show the pair, zero
            // included. The numbers stay in the readout, where the painter takes them from.
            if (r.profiles < 1 && r.devices < 1) return drawnOrNothing(DrawnGlyph::router, showsFallback);
            c.kind = Kind::countsPair;
            return c;
    }
    return c;
}

// Agents fade on each change of status, the counted sections just when they pass between nothing
// and something. Schedules going from 5 to 6 keep key 1, and from 1 to 0 change it to 0.
int switcherGlyphFadeKey(AppSection section, const WorkspaceSwitcherReadout& r) {
    switch (section) {
        case AppSection::agents: return static_cast<int>(r.agents);
        case AppSection::schedules: return r.schedules.value_or(0) > 0;
        case AppSection::board: return 0;
        case AppSection::radozu:
        case AppSection::devices: return r.profiles > 0 || r.devices > 0;
    }
    return 0;
}

}  // namespace quorlex::shell
