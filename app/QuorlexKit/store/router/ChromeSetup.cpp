/*
 * Builds the command line that opens a link in an account's browser profile, and judges from files
 * on disk how ready that profile is. ChromeSetup::read first runs the link checks of
 * chromeLaunchArguments, then finds the data folder and the profile folder in it, loads the JSON
 * files there and passes single members, fetched with at(), to the small classifiers. Whatever
 * could not be read travels as an empty optional or a null pointer, so that a classifier can
 * answer "unknown" instead of a false "no". The functions share no changing state, so the files
 * are read anew on each call.
 */
#include "store/router/ChromeSetup.hpp"

#include <algorithm>
#include <filesystem>
#include <regex>

#include <QUrl>

#include "protocol/uuid.hpp"
#include "sys/private_files.hpp"

namespace quorlex::store {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The member at `path` when every level is an object, else none.
const json* at(const std::optional<json>& root, std::initializer_list<const char*> path) {
    // Null stands both for an unreadable file and for a missing key. A caller that must tell them
    // apart also passes has_value(), as read does for preferenceState. The returned pointer points
    // into `root` and is good only as long as that document lives.
    if (!root) return nullptr;
    const json* node = &*root;
    for (const char* key : path) {
        if (!node->is_object()) return nullptr;
        const auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// An empty array passes, because all_of is true on an empty range. extensionState relies on that
// to read an empty list of reasons as enabled.
bool isIntegerArray(const json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number_integer(); });
}

// The type is tested before get, which would throw on a string. A null pointer, 1.0 and true all
// fail to match 1.
bool isInteger(const json* v, std::int64_t n) { return v && v->is_number_integer() && v->get<std::int64_t>() == n; }

// The parameter is unsigned char because tolower is undefined for the negative values a plain char
// can hold in non-ASCII text.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// Also without a user name or password, and without a control character anywhere.
bool isOpenableWebURL(const std::string& url) {
    static const std::regex web(R"(^https?://[^\s/?#]+([/?#]\S*)?$)", std::regex::icase);
    if (!std::regex_match(url, web)) return false;
    // \S in the pattern lets control characters such as 0x01 through, so they are refused here.
    // Without the cast, the bytes of UTF-8 text could be negative and would be refused too.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    // A name or password before the host would reach the browser as the address's own.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // The search for '@' also refuses an address whose user info is present but reads as empty.
    return parsed.isValid() && !parsed.host().isEmpty() && parsed.userInfo().isEmpty() &&
           !parsed.authority().contains(QLatin1Char('@'));
}

// preferenceFromText compares against these exact labels, so they must stay distinct, and text
// written with an old label is no longer recognised once the label changes.
std::string ChromeSetup::text(Preference p) {
    switch (p) {
        case Preference::on: return "On";
        case Preference::off: return "Off";
        case Preference::unset: return "No saved preference";
        case Preference::unknown: break;
    }
    return "Unreported";
}

std::string ChromeSetup::text(ExtensionState s) {
    switch (s) {
        case ExtensionState::enabled: return "Installed \u00b7 enabled in preferences";
        case ExtensionState::disabled: return "Installed \u00b7 disabled";
        case ExtensionState::installed: return "Installed \u00b7 enablement unknown";
        case ExtensionState::absent: return "Not installed";
        case ExtensionState::unknown: break;
    }
    return "Unreported";
}

std::optional<ChromeSetup::Preference> ChromeSetup::preferenceFromText(std::string_view t) {
    // The candidates are listed by hand: a new enumerator must be added here too, or its label can
    // be shown but not read back.
    for (auto p : {Preference::on, Preference::off, Preference::unset, Preference::unknown})
        if (text(p) == t) return p;
    // Unrecognised text gives none, which differs from "Unreported", the label of a real value,
    // unknown.
    return std::nullopt;
}

std::optional<ChromeSetup::ExtensionState> ChromeSetup::extensionStateFromText(std::string_view t) {
    for (auto s : {ExtensionState::enabled, ExtensionState::disabled, ExtensionState::installed,
                   ExtensionState::absent, ExtensionState::unknown})
        if (text(s) == t) return s;
    return std::nullopt;
}

std::optional<json> readJSONDictionary(const std::string& path, bool ownerOnly) {
    // A symbolic link anywhere on the way makes the file unreadable, not just a final one.
    std::error_code ec;
    // Normalising only tidies the text of the path, while canonical below follows links. With
    // /a/link pointing to /a/b, the file /a/link/f resolves to /a/b/f, differs from the given path
    // and is refused. A missing file fails in canonical.
    const fs::path given = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt;
    const fs::path resolved = fs::canonical(given, ec);
    if (ec || resolved != given) return std::nullopt;
    std::string bytes;
    quor_sys::PrivateReadOptions options;
    options.max_bytes = chromeFileLimit;
    options.others_may_read = !ownerOnly;
    // A truthy result is the failure case here.
    if (quor_sys::read_private_file(given.string(), bytes, options)) return std::nullopt;
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns into none.
    json parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Only a file that was read and lacks the key counts as unset. A value of the wrong type, such as
// the string "true", is unknown and not off.
ChromeSetup::Preference preferenceState(const json* value, bool fileRead) {
    using P = ChromeSetup::Preference;
    if (!fileRead) return P::unknown;
    if (!value) return P::unset;
    if (!value->is_boolean()) return P::unknown;
    return value->get<bool>() ? P::on : P::off;
}

ChromeSetup::ExtensionState extensionState(const std::optional<json>& securePreferences,
                                           const std::optional<json>& preferences) {
    using S = ChromeSetup::ExtensionState;
    std::vector<const json*> settings;
    // The order sets precedence: the first file with an object entry for the extension decides,
    // and the second is consulted only when the first has none.
    for (const auto* file : {&securePreferences, &preferences})
        if (const json* s = at(*file, {"extensions", "settings"}); s && s->is_object()) settings.push_back(s);
    for (const json* s : settings) {
        const auto entry = s->find(claudeExtensionID);
        if (entry == s->end() || !entry->is_object()) continue;
        const auto stateIt = entry->find("state");
        const json* state = stateIt == entry->end() ? nullptr : &*stateIt;
        if (isInteger(state, 0)) return S::disabled;
        if (isInteger(state, 2)) return S::absent;
        // The reasons outrank state 1: state 1 with a non-empty integer list is disabled, and with
        // an empty list enabled. If the list is missing or malformed, state 1 alone means enabled
        // and any other remaining state means just installed.
        if (const auto reasons = entry->find("disable_reasons"); reasons != entry->end() && isIntegerArray(*reasons))
            return reasons->empty() ? S::enabled : S::disabled;
        return isInteger(state, 1) ? S::enabled : S::installed;
    }
    // Absence is claimed only if the secure file was read and at least one file held a settings
    // object; otherwise a missing entry proves nothing.
    return !settings.empty() && securePreferences ? S::absent : S::unknown;
}

// True means that one entry has this e-mail and a device id no other entry uses. False means the
// list was readable but has no such entry, or the entry has no device id. None covers whatever is
// unreadable or ambiguous.
std::optional<bool> driverAssignment(const std::optional<std::string>& email, const std::string& configFile) {
    if (!email || email->empty()) return std::nullopt;
    const auto config = readJSONDictionary(configFile, true);
    const json* profiles = at(config, {"localClaude", "profiles"});
    if (!profiles || !profiles->is_array()) return std::nullopt;
    if (!std::all_of(profiles->begin(), profiles->end(), [](const json& p) { return p.is_object(); }))
        return std::nullopt;
    const json* match = nullptr;
    for (const auto& p : *profiles) {
        const auto e = p.find("email");
        if (e == p.end() || !e->is_string() || lower(e->get<std::string>()) != lower(*email)) continue;
        // Two entries with the same e-mail, compared without regard to case, leave no way to
        // choose.
        if (match) return std::nullopt;
        match = &p;
    }
    if (!match) return false;
    const auto device = match->find("chromeDeviceId");
    if (device == match->end() || !device->is_string()) return false;
    const std::string id = device->get<std::string>();
    if (!quor_protocol::parse_hyphenated_uuid(id)) return std::nullopt;
    // The count includes the matched entry itself, so 1 means that the id is not shared.
    const auto sharing = std::count_if(profiles->begin(), profiles->end(), [&](const json& p) {
        const auto d = p.find("chromeDeviceId");
        return d != p.end() && d->is_string() && d->get<std::string>() == id;
    });
    return sharing == 1 ? std::optional(true) : std::nullopt;
}

// The whole name must match, so nothing with a path separator gets joined to the data folder or
// put into a browser argument.
bool isChromeProfileFolder(const std::string& name) {
    static const std::regex numbered("Profile [0-9]+");
    return name == "Default" || std::regex_match(name, numbered);
}

std::optional<std::vector<std::string>> chromeLaunchArguments(const ProfileSummary& profile,
                                                              const std::string& radozuConfigDirectory,
                                                              const std::optional<std::string>& url) {
    if (url && !isOpenableWebURL(*url)) return std::nullopt;
    // Unset means that the kind of link is unknown. True selects a folder in the user's own
    // browser data, false a data directory kept for this account alone.
    if (!profile.preservedInPlace) return std::nullopt;
    std::vector<std::string> args;
    if (*profile.preservedInPlace) {
        if (!profile.chromeProfileDirectory || !isChromeProfileFolder(*profile.chromeProfileDirectory))
            return std::nullopt;
        args.push_back("--profile-directory=" + *profile.chromeProfileDirectory);
    } else {
        static const std::regex id("[a-zA-Z0-9_-][a-zA-Z0-9._-]*");
        if (profile.provider != "claude" && profile.provider != "codex") return std::nullopt;
        // The id becomes part of a path: "work.1" passes, while "..", "a/b" and an empty id do
        // not.
        if (!std::regex_match(profile.id, id)) return std::nullopt;
        const std::string own = radozuConfigDirectory + "/chrome/" + profile.provider + "-" + profile.id;
        // The reported directory must equal the one derived here. With the configuration directory
        // /c, provider claude and id a, only /c/chrome/claude-a is accepted.
        if (profile.chromeProfileDir != own) return std::nullopt;
        args.push_back("--user-data-dir=" + own);
    }
    for (const char* a : {"--no-first-run", "--no-default-browser-check", "--disable-features=MacAppCodeSignClone"})
        args.emplace_back(a);
    if (url) {
        args.push_back(*url);
    } else {
        args.emplace_back("--new-window");
        args.emplace_back("chrome://newtab/");
    }
    return args;
}

std::optional<ChromeSetup> ChromeSetup::read(const ProfileSummary& profile, const std::string& home,
                                             const std::string& radozuConfigDirectory) {
    // Called only for its checks. Once it succeeds, preservedInPlace holds a value and can be
    // dereferenced below.
    if (!chromeLaunchArguments(profile, radozuConfigDirectory, std::nullopt)) return std::nullopt;
    const bool managed = !*profile.preservedInPlace;
    const fs::path data = fs::path(managed ? profile.chromeProfileDir : userChromeDataFolder(home)).lexically_normal();
    const auto localState = readJSONDictionary((data / "Local State").string(), false);
    std::string name;
    if (managed) {
        const json* lastUsed = at(localState, {"profile", "last_used"});
        name = lastUsed && lastUsed->is_string() ? lastUsed->get<std::string>() : "Default";
    } else {
        name = profile.chromeProfileDirectory.value_or("");
    }
    // For a managed profile the name may come from "Local State", so it is checked before it is
    // joined to a path.
    if (!isChromeProfileFolder(name)) return std::nullopt;
    const fs::path folder = data / name;
    const auto secure = readJSONDictionary((folder / "Secure Preferences").string(), false);
    const auto preferences = readJSONDictionary((folder / "Preferences").string(), false);
    ChromeSetup setup;
    setup.folder = managed ? "QUOR managed \u00b7 " + name : name;
    setup.appleEvents = preferenceState(at(preferences, {"browser", "allow_javascript_apple_events"}),
                                        preferences.has_value());
    setup.remoteDebugging = preferenceState(at(localState, {"devtools", "remote_debugging", "user-enabled"}),
                                            localState.has_value());
    // A managed profile leaves driverAssigned empty, which reads as unknown.
    if (!managed) setup.driverAssigned = driverAssignment(profile.email, home + "/.config/tarvell/config.json");
    setup.extensionState = store::extensionState(secure, preferences);
    return setup;
}

const std::vector<std::string>& chromeFamilyFolders() {
    static const std::vector<std::string> folders{"google-chrome", "google-chrome-beta", "google-chrome-unstable",
                                                  "chromium"};
    return folders;
}

std::string userChromeDataFolder(const std::string& home) {
    for (const auto& name : chromeFamilyFolders()) {
        const std::string folder = home + "/.config/" + name;
        // The error code keeps is_regular_file from throwing, so a folder that cannot be examined
        // is passed over.
        std::error_code ec;
        if (fs::is_regular_file(folder + "/Local State", ec)) return folder;
    }
    return home + "/.config/" + chromeFamilyFolders().front();
}

std::string browserProgram(const std::string& browser) {
    if (browser.empty()) return chromeFamilyFolders().front();
    return browser;
}

}  // namespace quorlex::store
