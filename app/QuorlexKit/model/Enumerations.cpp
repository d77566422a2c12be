// Display texts and derived values of the shared enumerations.
#include "model/Enumerations.hpp"

#include "protocol/model_catalog.hpp"
#include "protocol/text.hpp"

namespace quorlex {

// The switches over enumerations here mostly have no default, which lets compilers warn when a new
// enumerator lacks a case. The empty text after the switch is reached only by a value outside the
// enumeration.
std::string_view displayName(SessionKind kind) {
    switch (kind) {
        case SessionKind::claude:
            return "Claude Code";
        case SessionKind::codex:
            return "Codex";
        case SessionKind::shell:
            return "Shell";
    }
    return {};
}

std::string_view displayName(AgentState state) {
    switch (state) {
        case AgentState::starting:
            return "Starting";
        case AgentState::thinking:
            return "Thinking";
        case AgentState::tool_running:
            return "Tool";
        case AgentState::needs_permission:
            return "Needs Permission";
        case AgentState::needs_input:
            return "Waiting on Input";
        case AgentState::rate_limited:
            return "Rate Limited";
        case AgentState::idle:
            return "Idle";
        case AgentState::done:
            return "Done";
        case AgentState::failed:
            return "Failed";
        case AgentState::unknown:
            return "Unknown";
    }
    return {};
}

// States in which the agent cannot go on without something happening. failed belongs here but not
// in isActiveWork, while permission, input and rate limit waits belong to both.
bool isBlockingAttention(AgentState state) {
    return state == AgentState::needs_permission || state == AgentState::needs_input ||
           state == AgentState::rate_limited || state == AgentState::failed;
}

// A waiting agent still counts as active: a session held up by a permission prompt or a rate limit
// has work open. idle, done, failed and unknown do not count.
bool isActiveWork(AgentState state) {
    switch (state) {
        case AgentState::starting:
        case AgentState::thinking:
        case AgentState::tool_running:
        case AgentState::needs_permission:
        case AgentState::needs_input:
        case AgentState::rate_limited:
            return true;
        // With this default a newly added state counts as inactive and no compiler warning points
        // to it, so check this function when extending AgentState.
        default:
            return false;
    }
}

std::string_view displayName(ScreenState state) {
    switch (state) {
        case ScreenState::empty_input_box:
            return "Ready at Prompt";
        case ScreenState::limit_dialog:
            return "Usage Limit Dialog";
        case ScreenState::folder_trust_dialog:
            return "Folder Trust Dialog";
        case ScreenState::permission_prompt:
            return "Permission Prompt";
        case ScreenState::client_reset_wait:
            return "Reset Cooldown";
        case ScreenState::reset_ready_prompt:
            return "Reset Ready Prompt";
        // A screen that was not recognized reads as an active one, whereas AgentState::unknown is
        // shown plainly as "Unknown".
        case ScreenState::unrecognized:
            return "Active Screen";
    }
    return {};
}

// The texts are SF Symbols names, which are looked up by exact spelling and are not meant to be
// shown or translated.
std::string_view symbolName(ScreenState state) {
    switch (state) {
        case ScreenState::empty_input_box:
            return "terminal";
        case ScreenState::limit_dialog:
            return "shield.lefthalf.filled.badge.checkmark";
        case ScreenState::folder_trust_dialog:
            return "folder.badge.questionmark";
        case ScreenState::permission_prompt:
            return "hand.raised.fill";
        case ScreenState::client_reset_wait:
            return "clock.badge";
        case ScreenState::reset_ready_prompt:
            return "arrow.counterclockwise.circle.fill";
        case ScreenState::unrecognized:
            return "rectangle.dashed";
    }
    return {};
}

// Everything other than frontier reads "Standard", so a third class would need its own branch
// here.
std::string_view displayName(ModelClass modelClass) {
    return modelClass == ModelClass::frontier ? "Frontier" : "Standard";
}

std::string_view displayName(ModelTier tier) {
    switch (tier) {
        case ModelTier::opus:
            return "Opus";
        case ModelTier::sol:
            return "Sol";
        case ModelTier::fable:
            return "Fable";
        case ModelTier::astra:
            return "Astra";
        case ModelTier::sonnet:
            return "Sonnet";
        case ModelTier::terra:
            return "Terra";
        case ModelTier::luna:
            return "Luna";
    }
    return {};
}

// This and the next two functions pass the question on to the model catalog in the protocol
// library, so provider, class and default id of a tier are changed there and not here.
std::string_view providerHint(ModelTier tier) {
    return quor_protocol::provider_of(tier);
}

ModelClass modelClass(ModelTier tier) {
    return quor_protocol::model_class_of(tier);
}

std::string_view defaultModelId(ModelTier tier) {
    return quor_protocol::default_model_id(tier);
}

// Gives the default model id, a middle dot and the provider with a capital, for a menu line.
std::string menuSubtitle(ModelTier tier) {
    std::string provider(providerHint(tier));
    // Plain ASCII arithmetic: 'c' is 99, less 97 plus 65 gives 67, 'C'. It relies on the catalog's
    // provider being non-empty and starting with a lower-case letter.
    provider[0] = static_cast<char>(provider[0] - 'a' + 'A');
    return std::string(defaultModelId(tier)) + " \xC2\xB7 " + provider;
}

// The model's name outranks the provider: a model containing "opus" gives opus even with provider
// "codex". The provider only decides when no tier word is found, and without a known provider
// there is no tier.
std::optional<ModelTier> inferredModelTier(std::string_view model, std::string_view provider) {
    static constexpr std::pair<std::string_view, ModelTier> order[] = {
        {"sonnet", ModelTier::sonnet}, {"terra", ModelTier::terra}, {"luna", ModelTier::luna},
        {"opus", ModelTier::opus},     {"sol", ModelTier::sol},     {"fable", ModelTier::fable},
        {"astra", ModelTier::astra},
    };
    const std::string folded = quor_protocol::fold_case(model);
    // Looks for the word anywhere in the name and takes the first hit in table order, so a name
    // with both "sonnet" and "opus" gives sonnet. Reordering the table changes such results.
    for (const auto& [word, tier] : order)
        if (folded.find(word) != std::string::npos) return tier;
    const std::string foldedProvider = quor_protocol::fold_case(provider);
    // Unlike the model, the provider has to match as a whole word, apart from letter case.
    if (foldedProvider == "codex") return ModelTier::sol;
    if (foldedProvider == "claude") return ModelTier::opus;
    return std::nullopt;
}

std::string_view displayName(EffortLevel level) {
    switch (level) {
        case EffortLevel::low:
            return "Low";
        case EffortLevel::medium:
            return "Medium";
        case EffortLevel::high:
            return "High";
        case EffortLevel::max:
            return "Max";
    }
    return {};
}

// Shortens medium only. effortLevelFromText accepts "med" too, so this label can be read back.
std::string_view shortLabel(EffortLevel level) {
    return level == EffortLevel::medium ? "Med" : displayName(level);
}

// Uses the enumerator's number as the step. effortLevelFromStepIndex reverses it only while the
// levels are declared in the order low, medium, high, max, counting from 0.
int stepIndex(EffortLevel level) {
    return static_cast<int>(level);
}

// Missing, empty and unknown texts all become max, so a misspelt level raises the effort and
// reports no error.
EffortLevel effortLevelFromText(std::optional<std::string_view> text) {
    if (!text) return EffortLevel::max;
    const std::string folded = quor_protocol::fold_case(*text);
    if (folded == "low") return EffortLevel::low;
    if (folded == "med" || folded == "medium") return EffortLevel::medium;
    if (folded == "high") return EffortLevel::high;
    return EffortLevel::max;
}

// Out-of-range steps go to the nearest end: -3 gives low and 7 gives max.
EffortLevel effortLevelFromStepIndex(std::int64_t index) {
    if (index <= 0) return EffortLevel::low;
    if (index == 1) return EffortLevel::medium;
    if (index == 2) return EffortLevel::high;
    return EffortLevel::max;
}

std::string claudeFlag(EffortLevel level) {
    return "--effort " + std::string(rawValue(level));
}

std::string codexConfig(EffortLevel level) {
    // The inner quotes are part of the argument's text, so that the value is given to Codex as a
    // quoted string.
    return "-c model_reasoning_effort=\"" + std::string(rawValue(level)) + "\"";
}

// Only "codex", in any letter case, gets the configuration form; any other provider, an empty one
// included, gets the Claude flag.
std::string providerFlag(EffortLevel level, std::string_view provider) {
    return quor_protocol::fold_case(provider) == "codex" ? codexConfig(level) : claudeFlag(level);
}

std::string providerFlag(EffortLevel level, ModelTier tier) {
    return providerFlag(level, providerHint(tier));
}

// Repeats the provider test of providerFlag so that the words in front fit the flag behind them;
// change both together.
std::string providerFlagDescription(EffortLevel level, std::string_view provider) {
    return quor_protocol::fold_case(provider) == "codex" ? "Codex " + codexConfig(level)
                                                         : "Claude " + claudeFlag(level);
}

std::string providerFlagDescription(EffortLevel level, ModelTier tier) {
    return providerFlagDescription(level, providerHint(tier));
}

// Tier and number are ignored and the answer is max, the same level that effortLevelFromText gives
// for a missing text. smartDefault answers alike.
EffortLevel defaultEffort(ModelTier, std::optional<double>) {
    return EffortLevel::max;
}

EffortLevel smartDefault(ModelTier, std::optional<double>) {
    return EffortLevel::max;
}

EffortLevel lenientEffort(const ObjectReader& in, std::string_view key) {
    const Json* v = in.get(key);
    // A missing key and a value of another type are treated as no text, giving max. The type test
    // must precede get_ref, which throws when the value is not a string.
    if (!v || !v->is_string()) return effortLevelFromText(std::nullopt);
    return effortLevelFromText(v->get_ref<const std::string&>());
}

std::string_view displayName(SteerMode mode) {
    switch (mode) {
        // The underscore is there because auto is a C++ keyword; the shown text does not have it.
        case SteerMode::auto_:
            return "Auto";
        case SteerMode::now:
            return "Send Now";
        case SteerMode::queue:
            return "Queue";
        case SteerMode::interrupt:
            return "Interrupt (Ctrl+C)";
    }
    return {};
}

std::string_view displayName(BoardConnectionMode mode) {
    switch (mode) {
        case BoardConnectionMode::vercel:
            return "Vercel Cloud";
        case BoardConnectionMode::local:
            return "Temporary Local Board";
        case BoardConnectionMode::custom:
            return "Custom Endpoint";
    }
    return {};
}

// The text can differ from the enumerator: board reads "Board Archive". Use the enumerator, not
// this title, to identify a section.
std::string_view title(AppSection section) {
    switch (section) {
        case AppSection::agents:
            return "Agents";
        case AppSection::schedules:
            return "Schedules";
        case AppSection::board:
            return "Board Archive";
        case AppSection::radozu:
            return "Radozu";
        case AppSection::devices:
            return "Devices";
    }
    return {};
}

std::string_view symbolName(AppSection section) {
    switch (section) {
        case AppSection::agents:
            return "terminal";
        case AppSection::schedules:
            return "calendar";
        case AppSection::board:
            return "archivebox";
        case AppSection::radozu:
            return "point.3.connected.trianglepath.dotted";
        case AppSection::devices:
            return "server.rack";
    }
    return {};
}

// The digits do not follow the sections' positions: board has none, so radozu takes 3 and devices
// 4. Callers must handle a section without a shortcut.
std::optional<char> shortcutDigit(AppSection section) {
    switch (section) {
        case AppSection::agents:
            return '1';
        case AppSection::schedules:
            return '2';
        case AppSection::board:
            return std::nullopt;
        case AppSection::radozu:
            return '3';
        case AppSection::devices:
            return '4';
    }
    return std::nullopt;
}

// Maps devices onto the radozu workspace and leaves every other section as it is, so applying it
// twice changes nothing more. devices still keeps its own title, symbol and digit.
AppSection workspace(AppSection section) {
    return section == AppSection::devices ? AppSection::radozu : section;
}

std::string_view label(TerminalDisplayMode mode) {
    switch (mode) {
        case TerminalDisplayMode::conversation:
            return "Conversation";
        case TerminalDisplayMode::split:
            return "Split";
        case TerminalDisplayMode::fullTerminal:
            return "Full Terminal";
        case TerminalDisplayMode::streamOnly:
            return "Stream Only";
    }
    // Reached only by a value that is none of the four modes, for instance a number cast to the
    // type.
    return {};
}

}  // namespace quorlex
