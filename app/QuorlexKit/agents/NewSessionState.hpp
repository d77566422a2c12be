// The new-session sheet without its widgets: what the user has entered, the defaults it starts
// from, the values derived from it and from the store (chosen account, resolved tier, whether
// effort is locked), the sentence that explains why a start is refused, the device and chooser
// rows, the reactions to a new destination or connection, and the spawn parameters a start
// sends with the request key a retry keeps. The sheet widget draws this and forwards edits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/ComposerModelSelection.hpp"
#include "model/DeviceSummary.hpp"
#include "model/ProfileSummary.hpp"
#include "model/RoutingPolicyView.hpp"
#include "model/SessionMethods.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/DeviceLabels.hpp"
#include "store/router/ProfileReadings.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

// A paired device chosen as the place to start; every field counts in equality.
struct NewSessionDestination {
    std::string id;
    std::optional<std::string> registration;
    std::optional<std::string> endpoint;
    std::optional<std::string> host;

    bool isRemote() const { return !id.empty(); }
    bool operator==(const NewSessionDestination&) const = default;
};

// The model and account chosen for a launch; no account means the account is chosen at launch.
struct SessionLaunchSelection {
    ComposerModelSelection model;
    std::optional<ProfileSummary> account;

    // kind, model class, tier and account of the spawn; the account is dropped for a device.
    SessionSpawnParams spawnParams(const ProfileSummary* resolvedAccount, bool shell,
                                   const std::optional<std::string>& deviceId) const;
    std::optional<ProfileSummary> resolvedAccount(const std::vector<ProfileSummary>& profiles) const;
    bool operator==(const SessionLaunchSelection&) const = default;
};

enum class ChooserPage { models, accounts };

struct ChooserTarget {
    enum class Kind { automatic, model, account };
    Kind kind = Kind::automatic;
    ChooserPage page = ChooserPage::models;
    ModelTier tier = ModelTier::opus;
    std::optional<ProfileSummary> account;
};

struct ChooserRow {
    ChooserTarget target;
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::string> restriction;
    std::optional<std::string> help;
    bool current = false;
    // The account's badge; none for Automatic and model rows.
    std::optional<store::ProfileIdentity> identity;
    bool selectable() const { return !current && !restriction; }
};

struct DeviceRow {
    std::string text;
    std::optional<NewSessionDestination> tag;
    bool enabled = true;
    bool operator==(const DeviceRow&) const = default;
};

// What the sheet reads from the store, gathered once per redraw so the rules are tables.
struct NewSessionWorld {
    std::vector<ProfileSummary> profiles;
    std::vector<DeviceSummary> devices;
    // Names the devices that accounts are routed through.
    std::optional<store::DeviceLabelDirectory> deviceLabels;
    RoutingPolicyView policy;
    bool remoteConnection = false;
    std::optional<ModelTier> bestStandardTier;
    std::optional<ModelTier> bestFrontierTier;
    std::int64_t now = 0;

    static NewSessionWorld of(const store::QuorAppStore& store);
};

// How the sheet was opened.
struct NewSessionOpening {
    bool shell = false;
    std::optional<std::string> sidebarGroup;
    std::optional<SessionSnapshot> inProjectOf;
    std::function<void(const SessionSnapshot&)> onCreated;
};

// The stored new-session composer draft, when the sheet edits it.
struct NewSessionDraft {
    std::function<std::string()> read;
    std::function<void(const std::string&)> write;
};

// One start as built when the user pressed Start.
struct NewSessionStart {
    SessionSpawnParams params;
    std::string sentText;
    bool clearsDraft = false;
};

class NewSessionState {
  public:
    static constexpr const char* reconnectMessage =
        "Reconnect the selected device to start a session there.";
    static constexpr const char* shellScopeMessage =
        "This pairing supports agent sessions. Start a shell on its host.";
    static constexpr const char* missingAccountMessage =
        "This account is no longer available. Choose another account or Automatic.";
    static constexpr double maximumWidth = 520;
    static constexpr double compactBelow = 440;

    // `preferredTier` is the store's tier for new sessions; `draft` is set when the sheet
    // edits the stored new-session draft (a plain sheet opened on an empty workspace).
    NewSessionState(NewSessionOpening opening, std::optional<ModelTier> preferredTier,
                    std::optional<NewSessionDraft> draft);

    // ---- Entered values ---------------------------------------------------------------
    std::string project;
    std::string workspace;
    std::string cwd = "~";
    bool isShellSession = false;
    SessionLaunchSelection selection;
    EffortLevel effort = EffortLevel::max;
    std::string prompt;
    std::string shellCommand;
    bool showingOptions = false;
    std::optional<ChooserPage> choosing;
    std::optional<ProfileSummary> signInProfile;
    bool choosingFolder = false;
    bool startingSession = false;

    const std::optional<NewSessionDestination>& destination() const { return destination_; }
    // Sets the destination; a change drops the account, resets the folder and closes choosers.
    void chooseDestination(std::optional<NewSessionDestination> to);
    // The store moved to another daemon: true when the sheet should close instead.
    bool connectionChanged();
    bool openedFromSession() const { return opening_.inProjectOf.has_value(); }
    bool editsStoredDraft() const { return draft_.has_value(); }
    const NewSessionOpening& opening() const { return opening_; }
    const std::optional<SessionSpawnParams>& previousLaunch() const { return previousLaunch_; }

    std::string composerText() const;
    void setComposerText(const std::string& text);
    // "New session" / "New shell", the header's folder text, placeholders and button title.
    std::string title() const;
    std::optional<std::string> folderLabel() const;
    std::string placeholder() const;
    std::string startTitle() const;

    // ---- Derived from the store --------------------------------------------------------
    bool remoteChosen() const { return destination_ && destination_->isRemote(); }
    std::optional<ProfileSummary> selectedAccount(const NewSessionWorld& world) const;
    std::optional<ModelTier> effectiveTier(const NewSessionWorld& world) const;
    bool usesMaxEffortOnly(const NewSessionWorld& world) const;
    std::optional<std::string> validationMessage(const NewSessionWorld& world) const;
    bool canStart(const NewSessionWorld& world) const;
    static std::vector<DeviceSummary> pairedDevices(const NewSessionWorld& world);
    static NewSessionDestination destinationFor(const DeviceSummary& device);
    const DeviceSummary* selectedDevice(const NewSessionWorld& world) const;
    bool canChooseFolder(const NewSessionWorld& world) const;
    std::vector<DeviceRow> deviceRows(const NewSessionWorld& world) const;

    static double sheetWidth(std::optional<double> workspaceWidth);
    static bool isCompact(double width) { return width < compactBelow; }

    // ---- Account and model choice ------------------------------------------------------
    std::string accountValue(const NewSessionWorld& world) const;
    std::string modelValue() const;
    std::vector<ChooserRow> chooserRows(ChooserPage page, const NewSessionWorld& world) const;
    ModelTier accountTier(const ProfileSummary& profile, std::int64_t now) const;
    // A tier judged for the accounts that could run it, or as a request of the destination.
    ChooserRow modelRow(ModelTier tier, const std::vector<ProfileSummary>& considered, bool paired,
                        std::int64_t now, const store::DeviceLabelDirectory* labels = nullptr) const;
    ChooserRow accountRow(const ProfileSummary& profile, const store::ProfileIdentities& identities,
                          std::int64_t now, const store::DeviceLabelDirectory* labels = nullptr) const;
    // Applies a chooser row's target; current, restricted or vanished rows change nothing.
    void choose(const ChooserTarget& target, const NewSessionWorld& world);
    void showSignIn(const ProfileSummary& profile);

    // ---- Starting ----------------------------------------------------------------------
    // The spawn of a press of Start, or none while a start runs, the folder picker is open
    // or a validation message stands. Marks the sheet as starting.
    std::optional<NewSessionStart> beginStart(const NewSessionWorld& world);
    // Ends a start: after a success clears the stored draft if it still holds the sent text.
    void finishStart(const NewSessionStart& start, bool created);

  private:
    SessionSpawnParams buildParams(const NewSessionWorld& world) const;

    NewSessionOpening opening_;
    std::optional<NewSessionDraft> draft_;
    std::optional<NewSessionDestination> destination_;
    std::optional<SessionSpawnParams> previousLaunch_;
};

}  // namespace quorlex::agents
