// The browser profile readings from sample "Local State" and "Preferences" files in a private
// home (links, owners, sizes and shapes that make a file unreadable), the command line for an
// account's profile, and opening a link through a fake browser on the search path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;
using S = ChromeSetup;

// Ends with a slash, so a file name can be appended as it is.
const std::string fixtures = std::string(QUOR_STORE_TESTS) + "/fixtures/chrome/";

// The mode is set after writing because opening an existing file keeps its old mode, and a new
// file's mode depends on the umask. The stream is a temporary, so the text is written out and the
// file closed before chmod runs.
void write(const std::string& path, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

void copyFixture(const std::string& name, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(fixtures + name, to, fs::copy_options::overwrite_existing);
}

ProfileSummary ownChrome(std::string folder) {
    ProfileSummary p;
    p.id = "work";
    p.provider = "claude";
    p.label = "Work";
    p.email = "Work@Example.com";
    p.preservedInPlace = true;
    p.chromeProfileDirectory = std::move(folder);
    return p;
}

// Nests the entry the way both preference files hold it: extensions, then settings, then the
// extension's id.
json extension(json entry) {
    return {{"extensions", {{"settings", {{claudeExtensionID, std::move(entry)}}}}}};
}

TEST(ChromeSetup, ExtensionAndPreferenceReadings) {
    using E = S::ExtensionState;
    struct Case {
        std::optional<json> secure, preferences;
        E expected;
    };
    // The settings are there but the extension is not. In the secure file that settles it as
    // absent, while in the ordinary file alone it leaves the state unknown.
    const json none = {{"extensions", {{"settings", json::object()}}}};
    // State 1 needs an empty list of reasons to count as enabled, and a single reason makes it
    // disabled. An entry without any state shows no more than that the extension is installed.
    const Case cases[] = {
        {std::nullopt, extension({{"state", 1}, {"disable_reasons", json::array()}}), E::enabled},
        {std::nullopt, extension({{"state", 1}, {"disable_reasons", {1}}}), E::disabled},
        {std::nullopt, extension({{"state", 0}, {"disable_reasons", json::array()}}), E::disabled},
        {std::nullopt, extension({{"state", 2}}), E::absent},
        {std::nullopt, extension({{"disable_reasons", 1}}), E::installed},
        {none, std::nullopt, E::absent},
        {std::nullopt, none, E::unknown},
        // The secure file decides when it holds the entry.
        {extension({{"state", 0}}), extension({{"state", 1}}), E::disabled},
    };
    // On a failure the message reads the secure file when there are no preferences, so a case must
    // supply at least one of the two.
    for (const auto& c : cases)
        EXPECT_EQ(extensionState(c.secure, c.preferences), c.expected)
            << (c.preferences ? c.preferences->dump() : c.secure->dump());

    // With the second argument true, a missing value is unset and a value of the wrong type is
    // unknown. With it false, even a stored true stays unknown, so "unset" is never claimed
    // without grounds.
    const json yes = true, one = 1;
    EXPECT_EQ(preferenceState(&yes, true), S::Preference::on);
    EXPECT_EQ(preferenceState(&one, true), S::Preference::unknown) << "a number is no Boolean";
    EXPECT_EQ(preferenceState(nullptr, true), S::Preference::unset);
    EXPECT_EQ(preferenceState(&yes, false), S::Preference::unknown);
    EXPECT_EQ(S::preferenceFromText("No saved preference"), S::Preference::unset);
    // The text has to match exactly, middle dot and capital letter included, as the refused
    // lower-case "installed" shows.
    EXPECT_EQ(S::extensionStateFromText("Installed \u00b7 disabled"), E::disabled);
    EXPECT_FALSE(S::extensionStateFromText("installed"));
}

TEST(ChromeSetup, ReadsTheUsersOwnBrowserFromItsFiles) {
    TempDir home;
    const std::string chrome = home / ".config/google-chrome";
    copyFixture("LocalState-debugging.json", chrome + "/Local State");
    copyFixture("Preferences-enabled.json", chrome + "/Profile 3/Preferences");
    // A secure file that cannot be parsed must not hide the extension: the ordinary Preferences
    // then decide, and the state below is still enabled.
    write(chrome + "/Profile 3/Secure Preferences", "not json");
    const std::string config = home / ".config/quor-router";

    auto setup = S::read(ownChrome("Profile 3"), home.path, config);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->folder, "Profile 3");
    EXPECT_EQ(setup->remoteDebugging, S::Preference::on);
    EXPECT_EQ(setup->appleEvents, S::Preference::on);
    EXPECT_EQ(setup->extensionState, S::ExtensionState::enabled);
    EXPECT_EQ(setup->driverAssigned, std::nullopt) << "no legacy configuration";

    // Chromium is read when Chrome has no state of its own.
    const std::string chromium = home / ".config/chromium";
    // The whole folder moves, so Chrome's own is gone and Chromium's has the same contents. The
    // same reading afterwards shows that the search goes on to the second place.
    fs::rename(chrome, chromium);
    EXPECT_EQ(userChromeDataFolder(home.path), chromium);
    EXPECT_EQ(S::read(ownChrome("Profile 3"), home.path, config)->remoteDebugging, S::Preference::on);

    // A linked Preferences file is not followed.
    fs::rename(chromium + "/Profile 3/Preferences", home / "elsewhere.json");
    // The link leads to the very file that was read before, so being a link is the one thing that
    // changed. The setup as a whole is still returned, and just the reading taken from that file
    // turns unknown.
    fs::create_symlink(home / "elsewhere.json", chromium + "/Profile 3/Preferences");
    EXPECT_EQ(S::read(ownChrome("Profile 3"), home.path, config)->appleEvents, S::Preference::unknown);

    EXPECT_FALSE(S::read(ownChrome("Guest Profile"), home.path, config));
    auto unknown = ownChrome("Profile 3");
    // Without the flag the account counts neither as the user's own browser nor as a managed one,
    // and there is nothing to read.
    unknown.preservedInPlace.reset();
    EXPECT_FALSE(S::read(unknown, home.path, config));
}

TEST(ChromeSetup, ManagedFolderAndDriverAssignment) {
    TempDir home;
    const std::string config = home / ".config/quor-router";
    ProfileSummary managed = ownChrome("");
    managed.preservedInPlace = false;
    // The folder name is made of provider and id, "claude" and "work", under the router's chrome
    // folder. A path anywhere else is refused below.
    managed.chromeProfileDir = config + "/chrome/claude-work";
    auto setup = S::read(managed, home.path, config);
    ASSERT_TRUE(setup);
    // A missing Local State does not stop the reading: the folder falls back to Default and the
    // debugging preference is unknown. A Local State that points to a guest profile does stop it,
    // as the next step shows.
    EXPECT_EQ(setup->folder, "QUOR managed \u00b7 Default") << "no Local State";
    EXPECT_EQ(setup->remoteDebugging, S::Preference::unknown);
    EXPECT_EQ(setup->driverAssigned, std::nullopt);
    copyFixture("LocalState-guest.json", managed.chromeProfileDir + "/Local State");
    EXPECT_FALSE(S::read(managed, home.path, config));
    managed.chromeProfileDir = home / "somewhere-else";
    EXPECT_FALSE(S::read(managed, home.path, config)) << "not the router's own folder";

    const std::string file = home / ".config/tarvell/config.json";
    const std::string id = "5b7f9d2e-3c41-4e8a-9f06-1d2c3b4a5e6f";
    // Without a device the key is left out altogether, which is what makes an account listed but
    // not assigned.
    const auto entry = [](std::string email, std::optional<std::string> device) {
        json e = {{"email", std::move(email)}};
        if (device) e["chromeDeviceId"] = *device;
        return e;
    };
    struct Case {
        json profiles;
        mode_t mode;
        std::optional<bool> expected;
    };
    // Three answers are told apart. True needs one entry for the address with a valid id that no
    // other account shares. False means the file is readable and shows no assignment. No value
    // means it cannot be decided: a file the group may read, the address listed twice, a shared
    // device or a malformed id.
    const Case cases[] = {
        {json::array({entry("work@example.com", id)}), 0600, true},
        {json::array({entry("work@example.com", id)}), 0640, std::nullopt},
        {json::array({entry("work@example.com", id), entry("WORK@example.com", id)}), 0600, std::nullopt},
        {json::array({entry("work@example.com", std::nullopt)}), 0600, false},
        {json::array({entry("work@example.com", id), entry("other@example.com", id)}), 0600, std::nullopt},
        {json::array({entry("work@example.com", "not-a-uuid")}), 0600, std::nullopt},
        {json::array({entry("other@example.com", id)}), 0600, false},
    };
    for (const auto& c : cases) {
        // The same file is rewritten with its mode set each time, so the 0640 of one case does not
        // carry over to the next.
        write(file, json{{"localClaude", {{"profiles", c.profiles}}}}.dump(), c.mode);
        EXPECT_EQ(driverAssignment(std::string("Work@Example.com"), file), c.expected) << c.profiles.dump();
    }
    EXPECT_EQ(driverAssignment(std::nullopt, file), std::nullopt);
}

TEST(ChromeSetup, FilesUpToTheLimitAreRead) {
    TempDir dir;
    const std::string path = dir / "big.json";
    // The text around the filling takes eight characters, six before and two after, so the file is
    // exactly as long as the limit and the resize below leaves it unchanged. The single space
    // added later keeps the JSON valid, which leaves size as the reason for the refusal.
    std::string text = "{\"a\":\"" + std::string(chromeFileLimit - 8, 'x') + "\"}";
    text.resize(chromeFileLimit, ' ');
    write(path, text);
    EXPECT_TRUE(readJSONDictionary(path, false));
    write(path, text + " ");
    EXPECT_FALSE(readJSONDictionary(path, false));
    write(path, "[1, 2]");
    EXPECT_FALSE(readJSONDictionary(path, false)) << "not an object";
}

TEST(ChromeSetup, OnlyPlainWebAddressesOpen) {
    // The scheme may be in capitals, and an @ in the path is allowed because it does not name a
    // user there.
    for (const char* good : {"https://a.test/x?q=1#f", "HTTPS://A.test", "http://a.test:8080/p@q"})
        EXPECT_TRUE(isOpenableWebURL(good)) << good;
    // Refused are a user or password before the host, even an empty user name, a missing host,
    // control characters, a blank, and schemes other than http and https.
    for (const char* bad : {"https://user@a.test/", "https://user:pw@a.test/", "https://:pw@a.test/",
                            "file:///etc/passwd", "javascript:alert(1)", "https:///x", "https://a.test/\x01",
                            "https://a.test/\x7f", "https://a.test/a b", "ftp://a.test/"})
        EXPECT_FALSE(isOpenableWebURL(bad)) << bad;
}

TEST(ChromeSetup, LaunchArguments) {
    // No folder is created for this test: the arguments follow from the account, the configuration
    // path and the link alone.
    const std::string config = "/home/u/.config/quor-router";
    // The link comes last, after the switches. The launch test below relies on that when it waits
    // for the final line, and without a link the new tab page takes the same place.
    const auto args = chromeLaunchArguments(ownChrome("Profile 3"), config, std::string("https://chatgpt.com/x"));
    EXPECT_EQ(*args, (std::vector<std::string>{"--profile-directory=Profile 3", "--no-first-run",
                                               "--no-default-browser-check",
                                               "--disable-features=MacAppCodeSignClone", "https://chatgpt.com/x"}));
    EXPECT_EQ(chromeLaunchArguments(ownChrome("Default"), config, std::nullopt)->back(), "chrome://newtab/");
    EXPECT_FALSE(chromeLaunchArguments(ownChrome("Default"), config, std::string("file:///etc/passwd")));
    // "Default" and "Profile 3" are accepted as folder names, but "Profile" without a number is
    // not.
    EXPECT_FALSE(chromeLaunchArguments(ownChrome("Profile"), config, std::nullopt));
    ProfileSummary managed = ownChrome("");
    managed.preservedInPlace = false;
    // The folder below is spelled from this same id, so the two agree with each other. The refusal
    // therefore has to come from the id's own "../".
    managed.id = "../x";
    managed.chromeProfileDir = config + "/chrome/claude-../x";
    EXPECT_FALSE(chromeLaunchArguments(managed, config, std::nullopt)) << "an id that leaves the folder";
}

using ChromeLaunch = ScriptedStoreTest;

TEST_F(ChromeLaunch, OpensTheLinkInTheAccountsProfileThroughTheBrowser) {
    const std::string bin = root / "bin";
    fs::create_directories(bin);
    // The script takes the browser's name, and the PATH given to the store further down holds just
    // this folder, so a browser installed on the machine is not started.
    fs::copy_file(std::string(QUOR_STORE_TESTS) + "/fakes/browser.sh", bin + "/google-chrome");
    // The profile folder has to exist on disk before anything is opened; the last step of the test
    // removes it again to show that.
    fs::create_directories(home + "/.config/google-chrome/Profile 3");
    const ProfileSummary account = ownChrome("Profile 3");
    // The router is given the same account in its own list, because a link is opened only if the
    // summary handed in agrees with what the router lists.
    connect({{"profiles", json::array({json::parse(account.toJson().dump())})}}, [&](StoreOptions& options) {
        options.environment = {{"HOME", home}, {"PATH", bin}};
    });
    auto& router = store->router();
    router.openInChromeProfile(account, RouterStore::usageOverviewURL);
    // Reads the file afresh on each call, one argument to a line. Before the fake browser has
    // written it, the result is an empty list, not an error.
    const auto given = [&] {
        std::vector<std::string> lines;
        std::ifstream in(bin + "/args.txt");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    // The browser runs as a process of its own, so the test waits for up to five seconds. Waiting
    // for the link, the last argument, avoids reading a half-written file, and the assertion stops
    // the test before front() is called on an empty list.
    ASSERT_TRUE(spinUntil([&] { return !given().empty() && given().back() == RouterStore::usageOverviewURL; },
                          std::chrono::seconds(5)))
        << banner();
    EXPECT_EQ(given().front(), "--profile-directory=Profile 3");

    // An account the router lists otherwise, or a profile folder gone, opens nothing.
    auto moved = account;
    // The router still lists Profile 3, so this summary contradicts it and is refused.
    moved.chromeProfileDirectory = "Profile 4";
    router.openInChromeProfile(moved, RouterStore::usageOverviewURL);
    EXPECT_EQ(banner(), "This profile has no confirmed Chrome assignment on this computer.");
    // The account matches the router's list again, so the missing folder is what stops the launch.
    // It opened before, which shows that the folder is looked up on each call.
    fs::remove_all(home + "/.config/google-chrome/Profile 3");
    router.openInChromeProfile(account, RouterStore::usageOverviewURL);
    EXPECT_EQ(banner(), "Chrome\u2019s assigned profile folder is missing. Check this account in Radozu.");
}

}  // namespace
}  // namespace quorlex::store
