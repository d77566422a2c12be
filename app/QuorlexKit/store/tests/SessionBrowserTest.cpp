// Which browser profile opens a session's links: the binding keys per connection and run, the
// same account found on this computer by e-mail, and on a live socket the question, the answer
// remembered in the settings, and answers made stale by a new question or a new connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "store/router/RouterStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Kind = ConnectionBadgeState::Kind;

SessionSnapshot run(std::string id, SessionKind kind, std::string device, std::int64_t startedAt) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.kind = kind;
    s.provider = kind == SessionKind::codex ? "codex" : "claude";
    s.profileId = "work";
    s.deviceId = std::move(device);
    s.startedAt = startedAt;
    s.state = AgentState::idle;
    return s;
}

ProfileSummary account(std::string id, std::string provider, std::optional<std::string> email) {
    ProfileSummary p;
    p.id = std::move(id);
    p.provider = std::move(provider);
    p.label = p.id;
    p.email = std::move(email);
    return p;
}

DeviceSummary device(std::string id, bool local) {
    DeviceSummary d;
    d.id = std::move(id);
    d.name = d.id;
    d.isLocal = local;
    d.online = true;
    return d;
}

TEST(SessionBrowserKeys, ConnectionRunAndAccount) {
    EXPECT_EQ(browserConnectionKey(ConnectionBadgeState::liveSocket("/run/q.sock", "1")), "/run/q.sock");
    // A user name, a query and a fragment do not make another connection.
    EXPECT_EQ(browserConnectionKey(ConnectionBadgeState::remoteHTTP("https://me:pw@box.test:7443/rpc?x=1#f", "1")),
              browserConnectionKey(ConnectionBadgeState::remoteHTTP("https://box.test:7443/rpc", "1")));
    EXPECT_EQ(browserConnectionKey(ConnectionBadgeState::offlineDemo()), std::nullopt);
    EXPECT_EQ(browserConnectionKey(ConnectionBadgeState::disconnected()), std::nullopt);

    const auto agent = run("s1", SessionKind::claude, "mac", 100);
    EXPECT_EQ(sessionBrowserBindingKey("/run/q.sock", agent), "/run/q.sock|mac|s1|100|claude|claude|work");
    EXPECT_EQ(sessionBrowserBindingKey("/run/q.sock", run("s1", SessionKind::shell, "mac", 100)),
              "/run/q.sock|mac|s1|100");
    EXPECT_NE(sessionBrowserBindingKey("/run/q.sock", agent), sessionBrowserBindingKey("https://box.test", agent));
    EXPECT_NE(sessionBrowserBindingKey("/run/q.sock", agent),
              sessionBrowserBindingKey("/run/q.sock", run("s1", SessionKind::claude, "mac", 101)))
        << "a restarted session is another run";
    EXPECT_EQ(browserBindingValue(account("w", "claude", "Me@Example.com")), "claude:w|me@example.com");
    EXPECT_EQ(browserBindingValue(account("w", "codex", std::nullopt)), "codex:w|");
}

TEST(SessionBrowserKeys, WhoNeedsAChoiceAndTheSameAccountHere) {
    const std::vector<DeviceSummary> devices{device("local", true), device("peer", false)};
    struct Case {
        SessionSnapshot session;
        bool needs;
    };
    auto shellWithAgent = run("s", SessionKind::shell, "local", 1);
    shellWithAgent.currentWriter = SessionWriter{};
    shellWithAgent.currentWriter->provider = "claude";
    shellWithAgent.currentWriter->profileId = "work";
    for (const Case& c : std::vector<Case>{{run("a", SessionKind::claude, "local", 1), false},
                                           {run("b", SessionKind::claude, "peer", 1), true},
                                           {run("c", SessionKind::claude, "unknown", 1), true},
                                           {run("d", SessionKind::shell, "local", 1), true},
                                           {shellWithAgent, false}})
        EXPECT_EQ(needsBrowserBinding(c.session, devices), c.needs) << c.session.id;
    // Listed twice is not one device.
    EXPECT_TRUE(needsBrowserBinding(run("e", SessionKind::claude, "local", 1), {device("local", true), device("local", true)}));

    const std::vector<ProfileSummary> here{account("a", "claude", "Me@Example.com "), account("b", "codex", "me@example.com")};
    const auto* found = browserProfileOnMac(account("x", "claude", "me@example.com"), here);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id, "a");
    EXPECT_EQ(browserProfileOnMac(account("x", "claude", " "), here), nullptr);
    const std::vector<ProfileSummary> twice{account("a", "claude", "me@example.com"), account("b", "claude", "ME@example.com")};
    EXPECT_EQ(browserProfileOnMac(account("x", "claude", "me@example.com"), twice), nullptr);
}

// A live socket whose workspace lists this computer, a paired one, sessions on both and two
// accounts with a browser profile each.
class SessionBrowserLive : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        StateSnapshot state;
        state.daemonVersion = "0.1.1";
        state.devices = {device("local", true), device("peer", false)};
        state.sessions = {run("mine", SessionKind::claude, "local", 10), run("theirs", SessionKind::claude, "peer", 20)};
        auto work = account("work", "claude", "me@example.com");
        auto other = account("other", "codex", "me@example.com");
        for (auto* p : {&work, &other}) {
            p->preservedInPlace = true;
            p->chromeProfileDirectory = "Default";
        }
        state.profiles = {work, other};
        // A browser of this computer, found on the path; its profile folders under the home.
        connect(state.toJson(), [&](StoreOptions& options) {
            options.environment = {{"HOME", home}, {"PATH", root / "bin"}};
        });
        ASSERT_EQ(store->connectionState().kind, Kind::liveSocket);
    }
    SessionBrowser& browser() { return store->router().sessionBrowser(); }
    const SessionSnapshot& session(const std::string& id) {
        for (const auto& s : store->snapshot().sessions)
            if (s.id == id) return s;
        throw std::runtime_error("no session " + id);
    }
};

TEST_F(SessionBrowserLive, ALocalAgentOpensItsOwnAccountAndAPeerSessionAsksOnce) {
    const auto mine = browser().accountFor(session("mine"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->id, "work");
    EXPECT_FALSE(browser().needsChoice(session("mine")));

    const auto& theirs = session("theirs");
    EXPECT_TRUE(browser().needsChoice(theirs));
    EXPECT_EQ(browser().accountFor(theirs), std::nullopt);
    browser().open(std::nullopt, theirs, browser().currentSource());
    ASSERT_TRUE(browser().choice());
    const SessionBrowserChoice asked = *browser().choice();
    EXPECT_TRUE(asked.matches(theirs, store->client(), store->terminalInputGeneration()));

    // An account of another provider cannot answer for a claude session.
    EXPECT_FALSE(browser().bind(store->snapshot().profiles[1], theirs, asked));
    EXPECT_TRUE(browser().choice());
    ASSERT_TRUE(browser().bind(store->snapshot().profiles[0], theirs, asked));
    EXPECT_FALSE(browser().choice());
    EXPECT_EQ(browser().accountFor(theirs)->id, "work");
    const QVariantMap saved = settings->value(QString::fromLatin1(SessionBrowser::bindingsKey)).toMap();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().toString().toStdString(), "claude:work|me@example.com");
    // A second store on the same settings finds the answer again.
    SessionBrowser again(*store, store->router());
    EXPECT_EQ(again.accountFor(theirs)->id, "work");
}

TEST_F(SessionBrowserLive, ALinkOfALocalAgentOpensInItsAccountsBrowserProfile) {
    const std::string bin = root / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(
        quor_sys::testing::sourcePath("app/QuorlexKit/store/tests/fakes/browser.sh"),
        bin + "/google-chrome");
    std::filesystem::create_directories(home + "/.config/google-chrome/Default");
    browser().open(std::string("https://example.com/pr/7"), session("mine"), browser().currentSource());
    const auto given = [&] {
        std::vector<std::string> lines;
        std::ifstream in(bin + "/args.txt");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    ASSERT_TRUE(spinUntil([&] { return given().size() == 5; }, std::chrono::seconds(5))) << banner();
    EXPECT_EQ(given().front(), "--profile-directory=Default");
    EXPECT_EQ(given().back(), "https://example.com/pr/7");
    EXPECT_FALSE(browser().choice()) << "a known account is not asked about";
    // A link with a password in it never reaches the browser.
    std::filesystem::remove(bin + "/args.txt");
    browser().open(std::string("https://me:secret@example.com/"), session("mine"), browser().currentSource());
    EXPECT_FALSE(std::filesystem::exists(bin + "/args.txt"));
}

TEST_F(SessionBrowserLive, StaleAnswersAndQuestionsDoNothing) {
    const auto& theirs = session("theirs");
    const auto drawn = browser().currentSource();
    browser().present(theirs, drawn, std::string("https://example.com/pr/1"));
    const SessionBrowserChoice first = *browser().choice();
    EXPECT_EQ(first.url, "https://example.com/pr/1");
    browser().present(theirs, drawn, std::nullopt);
    EXPECT_FALSE(browser().bind(store->snapshot().profiles[0], theirs, first)) << "a newer question was asked";
    EXPECT_TRUE(browser().bindings().empty());
    browser().dismiss(first.id);
    EXPECT_TRUE(browser().choice()) << "only the question asked can be dismissed";

    // A link that is not a web link opens nothing and asks nothing.
    browser().dismiss(browser().choice()->id);
    browser().open(std::string("file:///etc/passwd"), theirs, drawn);
    EXPECT_FALSE(browser().choice());
    // Under another connection nothing is asked.
    SessionBrowserSource other = drawn;
    other.generation += 1;
    browser().open(std::nullopt, theirs, other);
    EXPECT_FALSE(browser().choice());
}

}  // namespace
}  // namespace quorlex::store
