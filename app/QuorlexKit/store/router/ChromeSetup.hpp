// The Chrome-family browser profiles of this computer and how ready one is for an account,
// read from the browser's own files only ("Local State", "Preferences", "Secure Preferences"
// under ~/.config/<browser>) without starting or talking to the browser; and the command line
// that opens a link in an account's profile. Every file that cannot be read safely (a symbolic
// link on the way, a foreign owner, over 16 MiB, not a JSON object) is an unknown reading.
// Blocking: callers run the readers off the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ProfileSummary.hpp"

namespace quorlex::store {

struct ChromeSetup {
    enum class Preference { on, off, unset, unknown };
    enum class ExtensionState { enabled, disabled, installed, absent, unknown };

    std::string folder;
    ExtensionState extensionState = ExtensionState::unknown;
    std::optional<bool> driverAssigned;
    Preference remoteDebugging = Preference::unknown;
    Preference appleEvents = Preference::unknown;
    bool operator==(const ChromeSetup&) const = default;

    static std::string text(Preference preference);
    static std::string text(ExtensionState state);
    static std::optional<Preference> preferenceFromText(std::string_view text);
    static std::optional<ExtensionState> extensionStateFromText(std::string_view text);

    // None when the account has no valid browser profile link or names no usable folder.
    static std::optional<ChromeSetup> read(const ProfileSummary& profile, const std::string& home,
                                           const std::string& radozuConfigDirectory);
};

inline constexpr const char* claudeExtensionID = "fcoeoabgfenejglbffodgkkbkcdhcgfn";
inline constexpr std::size_t chromeFileLimit = 16 * 1024 * 1024;

// The top-level object of a JSON file read without following links, or none.
std::optional<nlohmann::json> readJSONDictionary(const std::string& path, bool ownerOnly);
ChromeSetup::Preference preferenceState(const nlohmann::json* value, bool fileRead);
ChromeSetup::ExtensionState extensionState(const std::optional<nlohmann::json>& securePreferences,
                                           const std::optional<nlohmann::json>& preferences);
std::optional<bool> driverAssignment(const std::optional<std::string>& email, const std::string& configFile);

// An http or https link with a host and no white space.
bool isOpenableWebURL(const std::string& url);
// "Default" or "Profile <digits>".
bool isChromeProfileFolder(const std::string& name);
// The browser arguments for the account's profile, ending with the link when one is given;
// none when the account's link is not valid (or the link is not a web link).
std::optional<std::vector<std::string>> chromeLaunchArguments(const ProfileSummary& profile,
                                                              const std::string& radozuConfigDirectory,
                                                              const std::optional<std::string>& url);

// The Chrome-family data folders under ~/.config, in the order they are looked for.
const std::vector<std::string>& chromeFamilyFolders();
// The user's own browser data folder: the first family folder holding a "Local State", else
// the first one.
std::string userChromeDataFolder(const std::string& home);
// The program that runs the browser of a data folder ("google-chrome", "chromium", ...).
std::string browserProgram(const std::string& browser);

}  // namespace quorlex::store
