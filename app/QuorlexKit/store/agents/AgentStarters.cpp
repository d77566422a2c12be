// The two agents the app starts with a prepared prompt: the remote-access set-up and the
// policy-plugin author. Both go through the store's spawn, selecting the new session.
#include <QDir>
#include <filesystem>
#include <system_error>

#include "store/agents/PolicyPluginGuide.hpp"
#include "store/QuorAppStore.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {
namespace {

// A HOME in the store's own environment wins; when it is missing or empty, Qt's home path for the
// current user is used, so an empty HOME never becomes the working folder.
std::string homeFolder(const client::Environment& environment) {
    if (const auto home = environment.find("HOME");
        home != environment.end() && !home->second.empty())
        return home->second;
    return QDir::homePath().toStdString();
}

ComposerModelSelection chosen(const ComposerModelSelection& selection,
                              std::optional<ModelTier> tierOverride) {
    // An override replaces the whole selection, not just its tier: with an override of fable, a
    // best-available selection becomes a pinned fable.
    return tierOverride ? ComposerModelSelection::pinned(*tierOverride) : selection;
}

}  // namespace

void AgentsStore::requestModel(SessionSpawnParams& params,
                                const ComposerModelSelection& selection) {
    params.kind = selection.requestedKind(nullptr);
    params.modelClass = selection.requestedModelClass();
    params.modelTier = selection.requestedTier();
}

QCoro::Task<void> AgentsStore::startTunnelSetupAgentInQUOR(
    std::string brief, ComposerModelSelection modelSelection, std::optional<ModelTier> tierOverride,
    std::optional<EffortLevel> effortOverride) {
    store_.palette().setActiveSheet(std::nullopt);
    SessionSpawnParams params;
    params.project = "fleet-setup";
    params.workspace = "CloudflareTunnel";
    params.cwd = homeFolder(store_.environment());
    requestModel(params, chosen(modelSelection, tierOverride));
    params.effort = effortOverride.value_or(EffortLevel::max);
    params.prompt = std::move(brief);
    // The spawn's true or false is dropped here: a failure reaches the user through the error
    // banner alone.
    auto spawning = spawnSession(std::move(params), true, {});
    co_await std::move(spawning);
}

QCoro::Task<void> AgentsStore::startPolicyPluginAgentInQUOR(
    ComposerModelSelection modelSelection, std::optional<ModelTier> tierOverride,
    std::optional<EffortLevel> effortOverride) {
    // The folder made below is also the agent's working folder, so both use this one path.
    const std::string folder = PolicyPluginGuide::pluginsDirectoryPath(homeFolder(store_.environment()));
    // The agent is started even when the folder can't be made; it can say so itself.
    std::error_code failed;
    // create_directories returns true only when it made something, so a folder that was already
    // there keeps its permissions. A new one is set to owner-only access; parents made along the
    // way are not changed. Errors land in `failed`, which nothing reads, and the spawn goes ahead.
    if (std::filesystem::create_directories(folder, failed))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, failed);
    SessionSpawnParams params;
    params.project = "quor-plugins";
    params.workspace = "PolicyAdvisor";
    params.cwd = folder;
    requestModel(params, chosen(modelSelection, tierOverride));
    params.effort = effortOverride.value_or(EffortLevel::max);
    params.prompt = PolicyPluginGuide::agentStarterPrompt();
    auto spawning = spawnSession(std::move(params), true, {});
    co_await std::move(spawning);
}

}  // namespace quorlex::store
