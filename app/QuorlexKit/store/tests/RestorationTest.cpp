// What the store remembers across a rebuild on the same settings and drafts folder: drafts
// (per run and per session), scroll and history bookmarks, prompt heights, the selection and
// the section; the drafts file is private and a failed write keeps the drafts for the next try.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"

namespace quorlex::store {
namespace {

using namespace testing;

SessionSnapshot run(std::string id, std::int64_t startedAt) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.deviceId = "local";
    s.startedAt = startedAt;
    return s;
}

class Restoration : public ::testing::Test {
  protected:
    void SetUp() override { client::testing::application(); }
    void TearDown() override { release(store); }

    void build() {
        release(store);
        StoreOptions options;
        options.socketPath = root / "quord.sock";
        options.autoConnectOnInit = false;
        options.selectionDefaults = settings.get();
        options.draftDirectory = root / "drafts";
        options.notificationCoordinator =
            std::make_shared<NotificationCoordinator>(std::make_shared<InMemoryNotificationSink>());
        store = std::make_unique<QuorAppStore>(std::move(options));
    }

    // Reads `workspace` from the daemon: the workspace lists sessions only while connected.
    void show(const StateSnapshot& workspace) {
        nlohmann::json full = nlohmann::json::parse(workspace.toJson().dump());
        full["daemon_version"] = "0.1.1";
        daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                         {"full", std::move(full)}});
        await(store->refreshSnapshot(false));
    }

    TempDir root;
    client::testing::DaemonStandIn daemon{root / "quord.sock"};
    std::unique_ptr<QSettings> settings = privateSettings(root);
    std::unique_ptr<QuorAppStore> store;
};

TEST_F(Restoration, DraftBookmarkAndSelectionSurviveARebuild) {
    QVariantMap remembered;
    remembered.insert(QString::fromStdString(root / "quord.sock"), "s2");
    settings->setValue(QuorAppStore::selectionKey, remembered);
    build();
    StateSnapshot workspace = emptyWorkspaceState();
    workspace.devices = {localDeviceSummary()};
    workspace.sessions = {run("s1", 10), run("s2", 20)};
    show(workspace);
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("s2"));

    store->drafts().setComposerDraft("half a thought");
    store->restoration().replaceDraft("a new session", std::nullopt);
    TerminalScrollBookmark bookmark{TerminalScrollBookmark::Incarnation::of(run("s2", 20)), 42,
                                    std::string(32, '\x7f')};
    store->restoration().setScrollBookmark(bookmark, "s2");
    const TranscriptBookmark reading{3, 99, 40, 4096, 12, 0.5};
    store->restoration().setHistoryBookmark(reading, "s2");
    const auto instance = SessionWorkspaceRestoration::SessionInstance::of(run("s2", 20));
    store->restoration().setPromptHeight(0.25, instance);
    store->selectWorkspace(AppSection::devices);
    ASSERT_TRUE(store->flushWorkspaceRestoration());

    const auto file = *store->restoration().draftFile();
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((root / "drafts").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    build();
    EXPECT_EQ(store->selectedSection(), AppSection::devices);
    EXPECT_FALSE(store->initialLandingSocket());
    show(workspace);
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("s2"));
    EXPECT_EQ(store->drafts().composerDraft(), "half a thought");
    EXPECT_EQ(store->restoration().draft(std::nullopt), "a new session");
    EXPECT_EQ(store->restoration().scrollBookmark("s2"), bookmark);
    EXPECT_EQ(store->restoration().historyBookmark("s2"), reading);
    EXPECT_EQ(store->restoration().promptHeight(instance), std::optional<double>(0.25));
}

// The saved presentation carries the reading places under "history"; one that cannot be read
// makes the whole presentation unreadable, and the defaults are used.
TEST_F(Restoration, HistoryPlacesAreSavedAndAnUnreadableOneDiscardsThePresentation) {
    build();
    const QString key = QString::fromStdString(*store->restoration().presentationKey());
    store->restoration().setHistoryBookmark(TranscriptBookmark{3, 99, 40, 4096, 12, 0.5}, "s2");
    store->setTerminalMode(TerminalDisplayMode::fullTerminal);
    ASSERT_TRUE(store->flushWorkspaceRestoration());
    const QByteArray saved = settings->value(key).toByteArray();
    Json written = Json::parse(saved.toStdString());
    EXPECT_EQ(written["history"]["s2"],
              Json::parse(R"({"device":3,"inode":99,"first":40,"end":4096,"count":12,"position":0.5})"));

    written["history"]["s2"].erase("inode");
    settings->setValue(key, QByteArray::fromStdString(written.dump()));
    build();
    EXPECT_FALSE(store->restoration().historyBookmark("s2"));
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::conversation);
}

// A drafts file that cannot be read is moved aside with a notice, never written over; the
// drafts typed afterwards are saved in a new file.
TEST_F(Restoration, AnUnreadableDraftsFileIsSetAsideNotOverwritten) {
    build();
    const std::filesystem::path file = *store->restoration().draftFile();
    release(store);
    std::filesystem::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0700);
    const std::string damaged = "{\"session/s1\": \"half a thou";
    std::ofstream(file) << damaged;
    ::chmod(file.c_str(), 0600);

    build();
    const std::optional<std::string> notice = store->banners().errorBannerMessage();
    ASSERT_TRUE(notice);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(notice->find(aside[0].filename().string()), std::string::npos) << *notice;
    std::ifstream kept(aside[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), damaged);

    store->restoration().replaceDraft("a new thought", std::nullopt);
    ASSERT_TRUE(store->flushWorkspaceRestoration());
    build();
    EXPECT_FALSE(store->banners().errorBannerMessage());
    EXPECT_EQ(store->restoration().draft(std::nullopt), "a new thought");
}

// The display mode is kept in the presentation: "split" and unknown texts read as conversation,
// the cycle alternates conversation and the full terminal, and the choice survives a rebuild.
TEST_F(Restoration, TerminalModeCyclesAndIsSavedInThePresentation) {
    build();
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::conversation);
    store->cycleTerminalMode();
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::fullTerminal);
    EXPECT_EQ(store->restoration().presentation().terminalMode, "full-terminal");
    store->cycleTerminalMode();
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::conversation);
    for (const auto mode : {TerminalDisplayMode::split, TerminalDisplayMode::streamOnly}) {
        store->setTerminalMode(mode);
        store->cycleTerminalMode();
        EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::conversation);
    }
    store->setTerminalMode(TerminalDisplayMode::split);
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::conversation);
    auto presentation = store->restoration().presentation();
    presentation.terminalMode = "Stream";
    store->restoration().setPresentation(presentation);
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::conversation);
    store->cycleTerminalMode();
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::fullTerminal);

    store->setTerminalMode(TerminalDisplayMode::streamOnly);
    ASSERT_TRUE(store->flushWorkspaceRestoration());
    build();
    EXPECT_EQ(store->terminalMode(), TerminalDisplayMode::streamOnly);
}

TEST_F(Restoration, AFirstVisitWaitsForItsLandingAndBoardIsNeverRemembered) {
    build();
    EXPECT_EQ(store->initialLandingSocket(), std::optional<std::string>(root / "quord.sock"));
    store->selectWorkspace(AppSection::board);
    // Leaving for the board remembers the section left, never the board.
    EXPECT_EQ(settings->value(QuorAppStore::sectionKey)
                  .toMap()
                  .value(QString::fromStdString(root / "quord.sock"))
                  .toString(),
              "agents");
}

TEST_F(Restoration, TheArchiveReturnsToTheSectionItWasEnteredFromAndNavigationEndsTheLanding) {
    build();
    store->selectWorkspace(AppSection::devices);
    EXPECT_FALSE(store->initialLandingSocket());
    // Whoever opens the archive (menu, palette, header), the store knows the way back.
    store->selectWorkspace(AppSection::board);
    EXPECT_EQ(store->archiveReturnSection(), AppSection::devices);
    store->selectWorkspace(AppSection::board);
    EXPECT_EQ(store->archiveReturnSection(), AppSection::devices);
    store->closeBoardArchive();
    EXPECT_EQ(store->selectedSection(), AppSection::devices);
    store->selectWorkspace(AppSection::schedules);
    store->selectWorkspace(AppSection::board);
    store->closeBoardArchive();
    EXPECT_EQ(store->selectedSection(), AppSection::schedules);
}

TEST_F(Restoration, DraftsFollowTheRunOfASession) {
    build();
    auto& restoration = store->restoration();
    const auto first = run("s1", 10);
    const auto second = run("s1", 20);
    restoration.setDraft("first run", &first);
    EXPECT_EQ(restoration.draftFor(&first), "first run");
    // A restarted session starts with an empty composer; the old run keeps its text.
    EXPECT_EQ(restoration.draftFor(&second), "");
    EXPECT_FALSE(restoration.hasDraft("s1"));
    restoration.setDraft("second run", &second);
    restoration.setDraft("", &first);
    EXPECT_EQ(restoration.draftFor(&second), "second run");
    EXPECT_EQ(restoration.draft(std::string("s1")), "second run");
    restoration.setDraft("", &second);
    EXPECT_TRUE(restoration.drafts().empty());

    // A draft kept per session (no run yet) shows for any run until a run binds it.
    const auto unstarted = run("s2", 0);
    restoration.setDraft("no run", &unstarted);
    const auto started = run("s2", 5);
    EXPECT_EQ(restoration.draftFor(&started), "no run");
    EXPECT_EQ(restoration.drafts().count("instance/5/local/5/s2"), 0u);
}

TEST_F(Restoration, AnUnwritableDraftsFolderFailsTheFlushAndKeepsTheDrafts) {
    build();
    // A file where the folder should be.
    std::ofstream(root / "drafts") << "x";
    store->drafts().setComposerDraft("keep me");
    EXPECT_FALSE(store->flushWorkspaceRestoration());
    EXPECT_EQ(store->banners().errorBannerMessage(),
              std::optional<std::string>(StoreDrafts::draftsErrorText));
    // The switch is refused and the old connection stays.
    EXPECT_FALSE(store->switchConnection(WorkspaceConnection::preview()));
    EXPECT_TRUE(store->connection().isLocal());
    EXPECT_EQ(store->drafts().composerDraft(), "keep me");
}

}  // namespace
}  // namespace quorlex::store
