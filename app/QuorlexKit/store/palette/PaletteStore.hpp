// The command palette and sheets slice of the store: the sheet the window presents, the
// palette's query and where it sends the router and devices sections, the board catalog's
// revision it searches, and the workspace commands (split pair, companion shell, the first
// session). Its state changes are told through the app store's paletteChanged(), which the
// board's selection raises too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "model/ProfileSummary.hpp"
#include "store/CommandPalette.hpp"
#include "store/Observable.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

class PaletteStore : public QObject {
  public:
    explicit PaletteStore(QuorAppStore& store, QObject* parent = nullptr);

    // The sheet the window presents ("newSession", "newShell", "connectionSettings",
    // "addProfile", "pairDevice", "agentSetup"), or none.
    const std::optional<std::string>& activeSheet() const { return activeSheet_; }
    void setActiveSheet(std::optional<std::string> sheet);
    bool isCommandPalettePresented() const { return commandPalettePresented_; }
    void setCommandPalettePresented(bool presented);
    const std::string& commandPaletteQuery() const { return commandPaletteQuery_; }
    void setCommandPaletteQuery(std::string query) { commandPaletteQuery_ = std::move(query); }
    // Where the router and devices sections are asked to move; the board catalog's revision,
    // raised at every write of the catalog.
    const std::optional<std::string>& paletteProfileKey() const { return paletteProfileKey_; }
    // Hands the account to the router section and shows that section.
    void showProfileInRouter(const ProfileSummary& profile);
    const std::optional<std::string>& paletteDeviceID() const { return paletteDeviceID_; }
    // After the router or devices section moved to them; writes only what is present.
    void clearPaletteTargets();
    std::uint64_t paletteBoardRevision() const { return paletteBoardRevision_; }

    // The split pair, kept in the workspace presentation.
    bool isSplitPairActive() const;
    void setSplitPairActive(bool active);
    std::optional<std::string> splitRightSessionId() const;
    void setSplitRightSessionId(std::optional<std::string> id);
    // The session on the right while the pair is active: the recorded one when still listed,
    // else the selected session's pair, else the first other listed session.
    std::optional<SessionSnapshot> splitRightSession() const;
    void toggleSplitPair();

    // Companion shells are shown and started by the agents workspace, which installs the
    // toggle; without one the command only switches to the agents section.
    bool canToggleCompanionTerminal() const;
    void toggleCompanionTerminal();
    void setCompanionTerminalToggle(std::function<void(const SessionSnapshot&)> toggle) {
        companionToggle_ = std::move(toggle);
    }

    // A sheet or the new-session sheet where a first session can start; the router section
    // when no tier has usage left and nothing is selected.
    void startFirstSession();
    // Every input of the palette's search for the store as it stands.
    PaletteSearchRequest paletteSearchRequest() const;
    // Runs the action only while the palette is shown and `rendered` still equals the store's
    // request; false otherwise.
    bool confirmPaletteSelection(const CommandPaletteAction& action,
                                 const PaletteSearchRequest& rendered);
    // Closes the palette, then carries out the action.
    void executePaletteAction(const CommandPaletteAction& action);

  private:
    void selectPaletteSession(const std::string& id);

    QuorAppStore& store_;
    Observable<std::optional<std::string>> activeSheet_;
    Observable<bool> commandPalettePresented_{false};
    Observable<std::string> commandPaletteQuery_;
    Observable<std::optional<std::string>> paletteProfileKey_;
    Observable<std::optional<std::string>> paletteDeviceID_;
    Observable<std::uint64_t> paletteBoardRevision_{0};
    std::function<void(const SessionSnapshot&)> companionToggle_;
    // The board and devices slices move the revision and the device target.
    friend class BoardStore;
    friend class DevicesStore;
};

}  // namespace quorlex::store
