// The installer changes only its own link and skill files, in a temporary home here.
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/AgentInstaller.hpp"

namespace quorlex::shell {
namespace {

namespace fs = std::filesystem;

class TempHome : public ::testing::Test {
  protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("quor-installer-" + std::to_string(::getpid()));
        fs::create_directories(home / "app");
        helper = (home / "app" / "quor-radozu").string();
        // The temporary stream closes at the end of this statement, so the file exists before its
        // mode is set.
        std::ofstream(helper) << "#!/bin/sh\n";
        ::chmod(helper.c_str(), 0755);
        // In order: the bin folder, the skills root, the resource folder and the helper's path.
        places = {(home / ".local/bin").string(), (home / ".agents/skills").string(),
                  (home / "share/quor").string(), helper};
    }
    void TearDown() override { fs::remove_all(home); }
    std::string linkPath() const { return (home / ".local/bin/quor-radozu").string(); }
    // Returns an empty string on success, so comparing with "" checks that an install went
    // through, and a failure prints its message.
    std::string error(const InstallResult<std::string>& result) {
        const auto* failed = std::get_if<InstallError>(&result);
        return failed ? failed->message : std::string();
    }
    fs::path home;
    std::string helper;
    InstallerPlaces places;
};

// Covers the link's life: absent, created along with its folder, then pointing elsewhere and
// replaced. std::get throws if the install returned an error, which fails the test.
TEST_F(TempHome, LinksCreatingTheBinFolderAndReplacingAnotherLink) {
    EXPECT_FALSE(inspectCLIStatus(places).isLinkedToBundle);
    ASSERT_EQ(std::get<std::string>(installQuorRadozuCLI(places)), linkPath());
    EXPECT_TRUE(inspectCLIStatus(places).isLinkedToBundle);

    fs::remove(linkPath());
    fs::create_symlink("/opt/other/quor-radozu", linkPath());
    // A link to another program is reported with its target as written, but does not count as
    // linked to the bundle.
    const InstalledCLIStatus foreign = inspectCLIStatus(places);
    EXPECT_EQ(foreign.targetPath, "/opt/other/quor-radozu");
    EXPECT_FALSE(foreign.isLinkedToBundle);
    ASSERT_EQ(error(installQuorRadozuCLI(places)), "");
    EXPECT_EQ(fs::read_symlink(linkPath()), helper);
    // Only the link: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / ".local/bin"), fs::directory_iterator()), 1);
}

// Goes through four refusals: no helper, a helper that is the link's own place, a user's file
// there, and a folder there.
TEST_F(TempHome, RefusalsCreateNothingAndKeepTheUsersFiles) {
    InstallerPlaces missing = places;
    missing.helperPath.reset();
    EXPECT_NE(error(installQuorRadozuCLI(missing)).find("Could not find an executable `quor-radozu`"), std::string::npos);
    // The missing helper has to be noticed before the bin folder is made.
    EXPECT_FALSE(fs::exists(home / ".local/bin"));

    InstallerPlaces itself = places;
    // The extra "./" spells the link's own path differently, so a plain comparison of strings
    // would miss that both are the same place.
    itself.helperPath = (home / ".local/bin/./quor-radozu").string();
    EXPECT_EQ(error(installQuorRadozuCLI(itself)), "`quor-radozu` already resolves directly at `" + linkPath() + "`.");

    fs::create_directories(home / ".local/bin");
    std::ofstream(linkPath()) << "mine";
    EXPECT_NE(error(installQuorRadozuCLI(places)).find("file of your own"), std::string::npos);
    // Four bytes is the length of "mine": the user's file was neither replaced nor emptied.
    EXPECT_EQ(fs::file_size(linkPath()), 4u);
    fs::remove(linkPath());

    fs::create_directories(linkPath());
    EXPECT_NE(error(installQuorRadozuCLI(places)), "");
    // The one entry is the folder itself, so the failed attempt left no temporary link beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home / ".local/bin"), fs::directory_iterator()), 1);
}

// First installs over a linked SKILL.md, then checks which texts the loaders choose when installed
// files are empty or not regular files.
TEST_F(TempHome, SkillReplacesLinksAndFallsBackToBuiltInTexts) {
    fs::create_directories(home / ".agents/skills/quor");
    std::ofstream(home / "elsewhere.md") << "keep me";
    // Writing through this link would overwrite the user's file, so the installer has to replace
    // the link itself; the kept text is checked below.
    fs::create_symlink(home / "elsewhere.md", home / ".agents/skills/quor/SKILL.md");
    const auto result = installAgentSkill(places);
    ASSERT_EQ(error(result), "");
    const fs::path skill = std::get<std::string>(result);
    EXPECT_FALSE(fs::is_symlink(skill));
    std::ifstream in(skill);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "---");
    EXPECT_TRUE(fs::is_regular_file(home / ".agents/skills/quor/LICENSE"));
    std::ifstream kept(home / "elsewhere.md");
    std::string keptText;
    std::getline(kept, keptText);
    EXPECT_EQ(keptText, "keep me");

    fs::create_directories(home / "share/quor/skills/quor");
    // An empty skill file counts as none, so the built-in text is used, while the licence with
    // content is taken from the folder.
    std::ofstream(home / "share/quor/skills/quor/SKILL.md") << "";
    std::ofstream(home / "share/quor/LICENSE") << "licence";
    EXPECT_EQ(loadSkillMarkdown(places.resourceFolder), builtInSkillMarkdown());
    EXPECT_EQ(loadLicenseText(places.resourceFolder), "licence");

    // A FIFO or an endless device among the installed texts is never waited on or read.
    fs::remove(home / "share/quor/skills/quor/SKILL.md");
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
    // opened it would hang the test.
    ASSERT_EQ(::mkfifo((home / "share/quor/skills/quor/SKILL.md").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end; the expected text still comes from the LICENSE
    // directly in the resource folder.
    fs::create_symlink("/dev/zero", home / "share/quor/skills/quor/LICENSE");
    EXPECT_EQ(loadSkillMarkdown(places.resourceFolder), builtInSkillMarkdown());
    EXPECT_EQ(loadLicenseText(places.resourceFolder), "licence");
}

// The quor folder itself may not be a link, even to an existing folder: the install would write
// into the target, which must stay empty.
TEST_F(TempHome, SymlinkedSkillFolderIsRefused) {
    fs::create_directories(home / "target");
    fs::create_directories(home / ".agents/skills");
    fs::create_directory_symlink(home / "target", home / ".agents/skills/quor");
    EXPECT_NE(error(installAgentSkill(places)).find("symbolic link"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(home / "target"));
}

// The skills root, unlike the quor folder in it, may be a link, provided it leads to an existing
// folder.
TEST_F(TempHome, SkillsRootMayLinkToAFolderOfTheUsers) {
    fs::create_directories(home / "dotfiles/skills");
    fs::create_directories(home / ".agents");
    fs::create_directory_symlink(home / "dotfiles/skills", home / ".agents/skills");
    EXPECT_EQ(error(installAgentSkill(places)), "");
    EXPECT_TRUE(fs::is_regular_file(home / "dotfiles/skills/quor/SKILL.md"));

    // A root linking to a file, or to nothing, is refused and nothing is written.
    fs::remove(home / ".agents/skills");
    std::ofstream(home / "plain") << "x";
    fs::create_symlink(home / "plain", home / ".agents/skills");
    EXPECT_NE(error(installAgentSkill(places)).find("symbolic link"), std::string::npos);
    fs::remove(home / ".agents/skills");
    // The target does not exist, and the install must not create it through the link.
    fs::create_directory_symlink(home / "missing", home / ".agents/skills");
    EXPECT_NE(error(installAgentSkill(places)).find("symbolic link"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "missing"));

    // Through a linked root, a linked quor folder is still refused.
    fs::remove(home / ".agents/skills");
    fs::create_directory_symlink(home / "dotfiles/skills", home / ".agents/skills");
    // The first install put a real quor folder here; it has to go before a link can take its name.
    fs::remove_all(home / "dotfiles/skills/quor");
    fs::create_directories(home / "target");
    fs::create_directory_symlink(home / "target", home / "dotfiles/skills/quor");
    EXPECT_NE(error(installAgentSkill(places)).find("symbolic link"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(home / "target"));
}

// Passes a HOME that differs from the account's folder and expects the paths to follow the
// password database. The resource folder is found beside the program's: /opt/quor/bin leads to
// /opt/quor/share/quor.
TEST(InstallerPlaces, FollowTheAccountsHomeNotHOME) {
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // Copied into a string at once, because a later getpwuid call may overwrite the record it
    // points into.
    const std::string home = account->pw_dir;
    const InstallerPlaces places = InstallerPlaces::forApp({{"HOME", "/tmp/quor-not-the-home"}}, "/opt/quor/bin");
    EXPECT_EQ(places.binFolder, home + "/.local/bin");
    EXPECT_EQ(places.skillsRoot, home + "/.agents/skills");
    EXPECT_EQ(places.resourceFolder, "/opt/quor/share/quor");
}

}  // namespace
}  // namespace quorlex::shell
