// Derived folders and starting state of demo profiles.
#include "demo/DemoProfiles.hpp"

#include "model/Enumerations.hpp"

namespace quorlex::demo::detail {

namespace {

// The lane is the last folder, which keeps an account's personal and work credentials apart:
// codex, main and work give "~/.config/quor-radozu/profiles/codex/main/work". This is text only;
// the tilde is not expanded and no folder is made.
std::string credentialDir(std::string_view provider, std::string_view id, std::string_view lane) {
    return "~/.config/quor-radozu/profiles/" + std::string(provider) + "/" + std::string(id) +
           "/" + std::string(lane);
}

}  // namespace

// newProfile stores this path and loginProfile derives it again, so both must go through this
// function to agree.
std::string chromeProfileDir(std::string_view provider, std::string_view id) {
    return "~/.config/quor-radozu/chrome/" + std::string(provider) + "-" + std::string(id);
}

ProfileSummary newProfile(std::string_view provider, std::string_view id, std::string_view label,
                          std::optional<std::string> email) {
    ProfileSummary p;
    p.id = id;
    p.provider = provider;
    p.label = label;
    p.email = std::move(email);
    p.personalDir = credentialDir(provider, id, "personal");
    p.workDir = credentialDir(provider, id, "work");
    p.chromeProfileDir = chromeProfileDir(provider, id);
    p.preservedInPlace = false;
    // Only the usage figures are set; the reset times are left for probeProfile to fill in.
    p.window5h.reportedPercent = 0.0;
    p.window7d.reportedPercent = 0.0;
    return p;
}

std::vector<std::string> qualifiedModelsOf(std::string_view provider) {
    const auto ids = [](ModelTier frontier, ModelTier standard) {
        return std::vector<std::string>{std::string(defaultModelId(frontier)),
                                        std::string(defaultModelId(standard))};
    };
    // Any provider other than codex gets the second pair. The frontier model comes first in both.
    if (provider == "codex") return ids(ModelTier::astra, ModelTier::sol);
    return ids(ModelTier::fable, ModelTier::opus);
}

}  // namespace quorlex::demo::detail
