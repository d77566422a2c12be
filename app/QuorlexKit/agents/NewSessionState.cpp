#include "agents/NewSessionState.hpp"

#include <set>

#include <algorithm>
#include <chrono>

#include "agents/NewSessionAccountRules.hpp"
#include "store/NaturalText.hpp"
#include "model/ProductNames.hpp"
#include "protocol/text.hpp"
#include "protocol/uuid.hpp"
#include "store/QuorAppStore.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

constexpr std::array<ModelTier, 7> allTiers{ModelTier::opus,  ModelTier::sol,   ModelTier::fable,
                                            ModelTier::astra, ModelTier::sonnet, ModelTier::terra,
                                            ModelTier::luna};

std::string trimmedText(const std::string& text) {
    return std::string(quor_protocol::trim_unicode_whitespace(text));
}

bool offersSessions(const ProfileSummary& p) { return p.provider == "claude" || p.provider == "codex"; }

bool wantsStandard(const ComposerModelSelection& model) {
    return model.requestedModelClass().value_or(ModelClass::standard) == ModelClass::standard;
}

// What automatic routing would pick: the default tier of the preferred provider, else of the
// other one, from the first account that can take it now.
std::optional<ModelTier> bestTier(const std::vector<ProfileSummary>& profiles,
                                  const RoutingPolicyView& policy, bool standard,
                                  std::int64_t now) {
    const std::string preferred = policy.interactivePreferredProvider;
    for (const std::string& provider : {preferred, std::string(preferred == "codex" ? "claude" : "codex")}) {
        for (const auto& p : profiles) {
            if (p.provider != provider) continue;
            const ModelTier tier = defaultTier(p, standard);
            if (!SessionSwitchBlock::evaluate(tier, now, true, p)) return tier;
        }
    }
    return std::nullopt;
}

// Current first, then open to choose, then by name with numbers by value, then by key.
bool accountsFirst(const ChooserRow& a, const ChooserRow& b) {
    if (a.current != b.current) return a.current;
    if (a.restriction.has_value() != b.restriction.has_value()) return !a.restriction;
    // Case aside, then numbers by value.
    const auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return t;
    };
    const std::string x = lower(a.title), y = lower(b.title);
    if (store::naturalTextLess(x, y)) return true;
    if (store::naturalTextLess(y, x)) return false;
    return a.target.account->uniqueKey() < b.target.account->uniqueKey();
}

bool sameTarget(const ChooserTarget& a, const ChooserTarget& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case ChooserTarget::Kind::automatic: return a.page == b.page;
        case ChooserTarget::Kind::model: return a.tier == b.tier;
        case ChooserTarget::Kind::account:
            return a.account && b.account && a.account->isSameAccount(*b.account);
    }
    return false;
}

ChooserRow automaticRow(ChooserPage page, bool current, bool paired) {
    ChooserRow row;
    row.target.page = page;
    row.title = "Automatic";
    row.current = current;
    if (page == ChooserPage::models) {
        row.detail = "Choose the model when the session starts";
        row.help = "Let QUOR choose the model at launch.";
    } else if (paired) {
        row.detail = "The destination device chooses its account";
        row.help = "The paired device chooses from its own accounts at launch.";
    } else {
        row.detail = "Use an available account";
        row.help = "Let QUOR choose the account at launch.";
    }
    return row;
}

}  // namespace

// ---- Launch selection -------------------------------------------------------------------

SessionSpawnParams SessionLaunchSelection::spawnParams(const ProfileSummary* resolved, bool shell,
                                                       const std::optional<std::string>& deviceId) const {
    SessionSpawnParams params;
    params.deviceId = deviceId;
    if (shell) {
        params.kind = SessionKind::shell;
        return params;
    }
    const ProfileSummary* account = deviceId ? nullptr : resolved;
    params.kind = model.requestedKind(account);
    params.modelClass = model.requestedModelClass();
    params.modelTier = model.requestedTier();
    if (account) params.profileId = account->id;
    return params;
}

std::optional<ProfileSummary> SessionLaunchSelection::resolvedAccount(
    const std::vector<ProfileSummary>& profiles) const {
    if (!account) return std::nullopt;
    for (const auto& p : profiles)
        if (p.isSameAccount(*account)) return p;
    return std::nullopt;
}

NewSessionWorld NewSessionWorld::of(const store::QuorAppStore& store) {
    NewSessionWorld world;
    world.profiles = store.snapshot().profiles;
    world.devices = store.snapshot().devices;
    world.deviceLabels = store.agents().deviceLabels();
    world.policy = store.snapshot().policy;
    world.remoteConnection = store.connection().isRemote();
    world.now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    world.bestStandardTier = bestTier(world.profiles, world.policy, true, world.now);
    world.bestFrontierTier = bestTier(world.profiles, world.policy, false, world.now);
    return world;
}

// ---- Opening and entered values ---------------------------------------------------------

NewSessionState::NewSessionState(NewSessionOpening opening, std::optional<ModelTier> preferredTier,
                                 std::optional<NewSessionDraft> draft)
    : opening_(std::move(opening)), draft_(std::move(draft)) {
    if (const auto& source = opening_.inProjectOf) {
        project = source->project;
        workspace = source->workspace;
        cwd = source->cwd;
    }
    isShellSession = opening_.shell;
    selection.model = preferredTier ? ComposerModelSelection::pinned(*preferredTier)
                                    : ComposerModelSelection::bestAvailableDefault();
}

void NewSessionState::chooseDestination(std::optional<NewSessionDestination> to) {
    if (to == destination_) return;
    destination_ = std::move(to);
    selection.account.reset();
    cwd = "~";
    signInProfile.reset();
    choosing.reset();
}

bool NewSessionState::connectionChanged() {
    if (openedFromSession() || draft_) return true;
    chooseDestination(std::nullopt);
    selection.account.reset();
    signInProfile.reset();
    choosing.reset();
    return false;
}

std::string NewSessionState::composerText() const {
    if (isShellSession) return shellCommand;
    if (draft_) return draft_->read();
    return prompt;
}

void NewSessionState::setComposerText(const std::string& text) {
    if (isShellSession) shellCommand = text;
    else if (draft_) draft_->write(text);
    else prompt = text;
}

std::string NewSessionState::title() const { return isShellSession ? "New shell" : "New session"; }

std::optional<std::string> NewSessionState::folderLabel() const {
    std::optional<std::string> text = opening_.sidebarGroup;
    if (!text && openedFromSession()) text = cwd;
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::string NewSessionState::placeholder() const {
    return isShellSession ? "Enter an initial command\xE2\x80\xA6" : "What would you like to work on?";
}

std::string NewSessionState::startTitle() const {
    return isShellSession ? "Start shell" : "Start session";
}

// ---- Derived values ---------------------------------------------------------------------

std::optional<ProfileSummary> NewSessionState::selectedAccount(const NewSessionWorld& world) const {
    if (remoteChosen()) return std::nullopt;
    return selection.resolvedAccount(world.profiles);
}

std::optional<ModelTier> NewSessionState::effectiveTier(const NewSessionWorld& world) const {
    const auto& model = selection.model;
    if (model.selectionCase() == ComposerModelSelection::Case::pinned) return model.requestedTier();
    const bool standard = model.selectionCase() == ComposerModelSelection::Case::bestAvailableDefault;
    if (const auto account = selectedAccount(world)) return defaultTier(*account, standard);
    return standard ? world.bestStandardTier : world.bestFrontierTier;
}

bool NewSessionState::usesMaxEffortOnly(const NewSessionWorld& world) const {
    return !remoteChosen() && world.policy.maxEffortOnly.value_or(false);
}

std::optional<std::string> NewSessionState::validationMessage(const NewSessionWorld& world) const {
    if (remoteChosen()) {
        const DeviceSummary* device = selectedDevice(world);
        if (!device || !device->online || !device->streamEnabled) return reconnectMessage;
        if (isShellSession && device->tunnelScope != "admin") return shellScopeMessage;
    }
    if (isShellSession || !selection.account || remoteChosen()) return std::nullopt;
    const auto account = selectedAccount(world);
    if (!account) return missingAccountMessage;
    const auto tier = effectiveTier(world);
    if (!tier) return std::nullopt;
    const auto* labels = world.deviceLabels ? &*world.deviceLabels : nullptr;
    if (const auto block = SessionSwitchBlock::evaluate(*tier, world.now, true, *account, labels))
        return block->explanation(*tier);
    return std::nullopt;
}

bool NewSessionState::canStart(const NewSessionWorld& world) const {
    return !startingSession && !choosingFolder && !validationMessage(world);
}

std::vector<DeviceSummary> NewSessionState::pairedDevices(const NewSessionWorld& world) {
    std::vector<DeviceSummary> out;
    if (world.remoteConnection) return out;
    std::copy_if(world.devices.begin(), world.devices.end(), std::back_inserter(out),
                 [](const DeviceSummary& d) { return !d.isLocal; });
    return out;
}

// No fleet directory is kept in this app, so the observed host stays unknown.
NewSessionDestination NewSessionState::destinationFor(const DeviceSummary& device) {
    return {device.id, device.registeredDeviceID, device.tunnelUrl, std::nullopt};
}

const DeviceSummary* NewSessionState::selectedDevice(const NewSessionWorld& world) const {
    if (!destination_) return nullptr;
    for (const auto& d : world.devices)
        if (!d.isLocal && destinationFor(d) == *destination_) return &d;
    return nullptr;
}

bool NewSessionState::canChooseFolder(const NewSessionWorld& world) const {
    return !world.remoteConnection && !remoteChosen();
}

std::vector<DeviceRow> NewSessionState::deviceRows(const NewSessionWorld& world) const {
    std::vector<DeviceRow> rows;
    const auto local = std::find_if(world.devices.begin(), world.devices.end(),
                                    [](const DeviceSummary& d) { return d.isLocal; });
    rows.push_back({local == world.devices.end() ? "Connected host" : displayCloudName(local->name),
                    std::nullopt, true});
    if (destination_ && !selectedDevice(world))
        rows.push_back({"Previous pairing \xC2\xB7 Unavailable", destination_, false});
    for (const auto& d : pairedDevices(world)) {
        rows.push_back({displayCloudName(d.name) + (d.online ? "" : " \xC2\xB7 Offline"),
                        destinationFor(d), d.online && d.streamEnabled});
    }
    return rows;
}

double NewSessionState::sheetWidth(std::optional<double> workspaceWidth) {
    if (!workspaceWidth || *workspaceWidth <= 0) return maximumWidth;
    return std::clamp(*workspaceWidth - 16, 1.0, maximumWidth);
}

// ---- Account and model choice -----------------------------------------------------------

std::string NewSessionState::accountValue(const NewSessionWorld& world) const {
    if (const auto account = selectedAccount(world)) return accountLabel(*account);
    return selection.account ? "Unavailable" : "Automatic";
}

std::string NewSessionState::modelValue() const {
    const auto tier = selection.model.requestedTier();
    return tier ? std::string(displayName(*tier)) : "Automatic";
}

// The tier an account would take: the requested one when it can, else its default, else the
// first of its provider it can take now.
ModelTier NewSessionState::accountTier(const ProfileSummary& p, std::int64_t now) const {
    const auto requested = selection.model.requestedTier();
    if (requested && !SessionSwitchBlock::evaluate(*requested, now, true, p)) return *requested;
    const ModelTier fallback = defaultTier(p, wantsStandard(selection.model));
    if (!SessionSwitchBlock::evaluate(fallback, now, true, p)) return fallback;
    for (ModelTier tier : allTiers)
        if (providerHint(tier) == p.provider && !SessionSwitchBlock::evaluate(tier, now, true, p))
            return tier;
    return fallback;
}

ChooserRow NewSessionState::accountRow(const ProfileSummary& p, const store::ProfileIdentities& identities,
                                       std::int64_t now, const store::DeviceLabelDirectory* labels) const {
    // Member by member: gcc 12 at -O2 takes the nested braces for an uninitialised optional.
    ChooserRow row;
    row.target.kind = ChooserTarget::Kind::account;
    row.target.page = ChooserPage::accounts;
    row.target.account = p;
    row.title = accountLabel(p);
    row.current = selection.account && selection.account->isSameAccount(p);
    row.identity = identities.identity(p);
    const ModelTier tier = accountTier(p, now);
    row.target.tier = tier;
    row.help = "Use this account for the new session.";
    if (const auto block = SessionSwitchBlock::evaluate(tier, now, true, p, labels)) {
        row.restriction = block->shortLabel();
        row.help = block->explanation(tier);
    }
    std::vector<std::string> detail;
    const auto requested = selection.model.requestedTier();
    if (requested && *requested != tier) detail.push_back("Model returns to Automatic");
    detail.push_back(store::capacityLine(p, now));
    std::string joined;
    for (const auto& part : detail) joined += (joined.empty() ? "" : " \u00b7 ") + part;
    row.detail = joined;
    return row;
}

std::vector<ChooserRow> NewSessionState::chooserRows(ChooserPage page,
                                                     const NewSessionWorld& world) const {
    const bool paired = remoteChosen();
    const store::DeviceLabelDirectory* labels = world.deviceLabels ? &*world.deviceLabels : nullptr;
    const bool automaticCurrent = page == ChooserPage::models ? selection.model.isAutoSelection()
                                                              : !selection.account;
    std::vector<ChooserRow> rows{automaticRow(page, automaticCurrent, paired)};
    if (page == ChooserPage::accounts) {
        if (paired) return rows;
        const auto identities = store::ProfileIdentities::of(world.profiles);
        std::vector<ChooserRow> accounts;
        for (const auto& p : world.profiles)
            if (offersSessions(p)) accounts.push_back(accountRow(p, identities, world.now, labels));
        std::stable_sort(accounts.begin(), accounts.end(), accountsFirst);
        rows.insert(rows.end(), accounts.begin(), accounts.end());
        return rows;
    }
    // The tiers are judged for the chosen account alone; a chosen account that has gone
    // leaves Automatic alone.
    std::vector<ProfileSummary> considered;
    if (!paired) {
        if (selection.account) {
            if (const auto account = selection.resolvedAccount(world.profiles)) considered = {*account};
            else return rows;
        } else {
            for (const auto& p : world.profiles)
                if (offersSessions(p)) considered.push_back(p);
        }
    }
    for (ModelTier tier : allTiers) {
        if (selection.account && !paired && providerHint(tier) != considered.front().provider) continue;
        rows.push_back(modelRow(tier, considered, paired, world.now, labels));
    }
    return rows;
}

ChooserRow NewSessionState::modelRow(ModelTier tier, const std::vector<ProfileSummary>& considered,
                                     bool paired, std::int64_t now,
                                     const store::DeviceLabelDirectory* labels) const {
    ChooserRow row;
    row.target.kind = ChooserTarget::Kind::model;
    row.target.page = ChooserPage::models;
    row.target.tier = tier;
    const std::string name(displayName(tier));
    row.title = name;
    row.detail = std::string(defaultModelId(tier));
    row.current = selection.model.requestedTier() == tier;
    if (paired) {
        row.help = "Request " + name + " on the destination device.";
        return row;
    }
    std::vector<std::pair<const ProfileSummary*, SessionSwitchBlock>> blocked;
    bool open = false, any = false;
    for (const auto& p : considered) {
        if (p.provider != providerHint(tier)) continue;
        any = true;
        if (const auto block = SessionSwitchBlock::evaluate(tier, now, true, p, labels))
            blocked.emplace_back(&p, *block);
        else
            open = true;
    }
    if (!any) {
        row.restriction = "No accounts configured";
        row.help = std::string("Add a ") + (providerHint(tier) == std::string("claude") ? "Claude" : "Codex") +
                   " account in Radozu to use this model.";
        return row;
    }
    if (open) {
        row.help = "Use " + name + " for the new session.";
        return row;
    }
    std::set<std::string> restrictions;
    std::string help;
    for (const auto& [p, block] : blocked) {
        restrictions.insert(block.shortLabel());
        help += (help.empty() ? "" : "\n") + accountLabel(*p) + " \u2014 " + block.explanation(tier);
    }
    row.help = help;
    const SessionSwitchBlock& first = blocked.front().second;
    if (restrictions.size() == 1 && first.kind == SessionSwitchBlock::Kind::anotherDevice) {
        row.restriction = "QUOR routes these accounts via " + first.deviceName.value_or("another computer");
    } else {
        std::string joined;
        for (const auto& label : restrictions) joined += (joined.empty() ? "" : " \u00b7 ") + label;
        row.restriction = joined;
    }
    return row;
}

void NewSessionState::choose(const ChooserTarget& target, const NewSessionWorld& world) {
    if (!choosing) return;
    const auto rows = chooserRows(*choosing, world);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const ChooserRow& r) {
        return sameTarget(r.target, target) && !r.current && !r.restriction;
    });
    if (row == rows.end()) return;
    const auto before = effectiveTier(world);
    const ChooserTarget& picked = row->target;
    switch (picked.kind) {
        case ChooserTarget::Kind::automatic:
            if (picked.page == ChooserPage::models)
                selection.model = ComposerModelSelection::bestAvailableDefault();
            else
                selection.account.reset();
            break;
        case ChooserTarget::Kind::model:
            if (!selection.account || providerHint(picked.tier) == selection.account->provider)
                selection.model = ComposerModelSelection::pinned(picked.tier);
            break;
        case ChooserTarget::Kind::account: {
            const auto pinned = selection.model.requestedTier();
            if (pinned && SessionSwitchBlock::evaluate(*pinned, world.now, true, *picked.account))
                selection.model = ComposerModelSelection::bestAvailableDefault();
            selection.account = picked.account;
            break;
        }
    }
    const auto after = effectiveTier(world);
    if (after != before) effort = after ? smartDefault(*after, std::nullopt) : EffortLevel::max;
    choosing.reset();
}

void NewSessionState::showSignIn(const ProfileSummary& profile) {
    choosing.reset();
    signInProfile = profile;
}

// ---- Starting ---------------------------------------------------------------------------

SessionSpawnParams NewSessionState::buildParams(const NewSessionWorld& world) const {
    const auto account = selectedAccount(world);
    const std::optional<std::string> deviceId =
        remoteChosen() ? std::optional(destination_->id) : std::nullopt;
    SessionSpawnParams params =
        selection.spawnParams(account ? &*account : nullptr, isShellSession, deviceId);
    if (!project.empty()) params.project = project;
    if (!workspace.empty()) params.workspace = workspace;
    const std::string folder = trimmedText(cwd);
    params.cwd = folder.empty() ? "~" : folder;
    if (!isShellSession) params.effort = usesMaxEffortOnly(world) ? EffortLevel::max : effort;
    const std::string text = composerText();
    if (!trimmedText(text).empty()) params.prompt = text;
    if (destination_) {
        params.expectedHost = destination_->host;
        params.expectedRegistration = destination_->registration;
        params.expectedEndpoint = destination_->endpoint;
    }
    return params;
}

std::optional<NewSessionStart> NewSessionState::beginStart(const NewSessionWorld& world) {
    if (startingSession || choosingFolder || validationMessage(world)) return std::nullopt;
    NewSessionStart start{buildParams(world), composerText(), draft_ && !isShellSession};
    if (destination_) {
        // An unchanged retry to the same device keeps its key, so the device starts it once.
        std::optional<SessionSpawnParams> previous = previousLaunch_;
        if (previous) previous->requestKey.reset();
        start.params.requestKey =
            previous && *previous == start.params
                ? previousLaunch_->requestKey
                : std::optional(quor_protocol::random_uuid_text(quor_protocol::HexCase::upper));
        previousLaunch_ = start.params;
    }
    startingSession = true;
    return start;
}

void NewSessionState::finishStart(const NewSessionStart& start, bool created) {
    if (created && start.clearsDraft && draft_ && draft_->read() == start.sentText) draft_->write("");
    startingSession = false;
}

}  // namespace quorlex::agents
