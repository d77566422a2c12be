// The session readout's pieces shared by the sidebar rows and the header: each phase's mark
// and colour, the question count, the model's short name and the account element (the account's
// glyph, else the provider with "Account unconfirmed"); the header's labels and its browser
// button on a workspace without a browser account.
#include <QLabel>
#include <QTest>

#include "ui/Theme.hpp"

#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/SessionBrowserControl.hpp"
#include "agents/SessionReadout.hpp"
#include "agents/SidebarListModel.hpp"
#include "agents/SidebarRows.hpp"
#include "ui/Symbols.hpp"
#include "store/devices/DevicesStore.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Each row has a pulse or a symbol, never both: an empty string stands for no symbol and
// std::nullopt for no pulse. The loop walks this table and not the enum, so a new phase is checked
// only once it has a row here.
TEST(SessionReadoutPieces, EachPhaseHasAPulseOrASymbolAndItsColour) {
    using C = ui::SystemColor;
    struct Case {
        Phase phase;
        std::optional<PulseStyle> pulse;
        const char* symbol;
        C colour;
    };
    const Case cases[] = {
        {Phase::working, PulseStyle::working, "", C::blue},
        {Phase::tool, std::nullopt, "wrench", C::blue},
        {Phase::ready, PulseStyle::ready, "", C::green},
        {Phase::input, PulseStyle::attention, "", C::orange},
        {Phase::permission, PulseStyle::attention, "", C::orange},
        {Phase::limit, PulseStyle::attention, "", C::orange},
        {Phase::handoff, std::nullopt, "arrow.turn.up.right", C::primary},
        {Phase::shell, std::nullopt, "terminal", C::primary},
        {Phase::starting, std::nullopt, "ellipsis", C::primary},
        {Phase::open, std::nullopt, "circle.dotted", C::primary},
        {Phase::done, std::nullopt, "checkmark", C::primary},
        {Phase::failed, std::nullopt, "exclamationmark.triangle", C::red},
    };
    for (const Case& c : cases) {
        // The rows share the same expectation lines below, so the trace is what tells which phase
        // failed.
        SCOPED_TRACE(SessionActivity::title(c.phase));
        EXPECT_EQ(phasePulse(c.phase), c.pulse);
        // A null and an empty QString compare equal, so either one meets a row whose symbol is "".
        EXPECT_EQ(phaseSymbol(c.phase), QString::fromLatin1(c.symbol));
        // Every symbol drawn is one the app carries.
        if (!phaseSymbol(c.phase).isEmpty()) {
            EXPECT_TRUE(ui::hasSymbol(phaseSymbol(c.phase)));
        }
        EXPECT_EQ(phaseColor(c.phase), c.colour);
    }
    // Only one takes the singular; zero is counted in the plural like three.
    EXPECT_EQ(questionCountText(1), QStringLiteral("1 question"));
    EXPECT_EQ(questionCountText(0), QStringLiteral("0 questions"));
    EXPECT_EQ(questionCountText(3), QStringLiteral("3 questions"));
    // The family word must be a whole part between dashes, in any letter case: "Claude-Sonnet-4"
    // gives Sonnet, while "opusx" comes back unchanged. A name without a known family is shown
    // whole, and stray dashes do not matter, so "--luna--" gives Luna.
    const std::pair<const char*, const char*> models[] = {
        {"claude-opus-4-1", "Opus"}, {"Claude-Sonnet-4", "Sonnet"}, {"gpt-5-codex", "gpt-5-codex"},
        {"opusx", "opusx"}, {"--luna--", "Luna"},
    };
    for (const auto& [model, shown] : models) EXPECT_EQ(sidebarModelName(model), QString::fromLatin1(shown)) << model;
}

// The order is fixed at both ends only: the phase sentence, then the exit status, and the status
// pill last. The directory and progress lines are looked up anywhere in the list, so they may move
// between those ends.
TEST(SessionReadoutPieces, TheStatusDetailSaysWhatTheSessionHasLineByLine) {
    SessionSnapshot s = session("a", "atlas");
    s.kind = SessionKind::codex;
    s.state = AgentState::failed;
    s.exitCode = 2;
    s.cwd = "/home/me/atlas";
    // The half is rounded up: 42.5 is shown as 43%, where cutting it off or rounding to the even
    // number would give 42%.
    s.progress = SessionProgress{42.5, "Tests"};
    s.statusPills = {StatusPill{"gate", "denied", "neutral"}};
    const SessionActivity activity(s);
    const QStringList lines = sessionStatusDetail(s, activity).split(QLatin1Char('\n'));
    // Stops the test on a short list, because lines[0], lines[1] and back() below would read past
    // its end.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Failed \u00B7 The session ended with an error."));
    EXPECT_EQ(lines[1], QStringLiteral("Exit status 2"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Directory \u00B7 /home/me/atlas")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tests \u00B7 43%")));
    EXPECT_EQ(lines.back(), QStringLiteral("gate \u00B7 denied"));
    // The test gives this session no output time, turn or end time, so the line is left out
    // instead of showing a zero time.
    EXPECT_FALSE(sessionStatusDetail(s, activity).contains(QStringLiteral("Last activity")))
        << "no time of its own";
}

// The result is a maximum over the output time, the turns that are not the user's and the end
// time. Here turns at 500 and 200 give 500, the user's 900 is passed over, and an end at 700 then
// raises the result to 700.
TEST(SessionReadoutPieces, LastActivityIsTheNewestPositiveTimeOfTheAgentsWork) {
    SessionSnapshot s = session("a", "atlas");
    s.lastOutputAt = 0;
    EXPECT_EQ(lastActivity(s), std::nullopt) << "a zero output time is no time";
    TurnItem said;
    said.role = "assistant";
    said.timestamp = 500;
    TurnItem earlier = said;
    earlier.role = "tool";
    earlier.timestamp = 200;
    // The user's turn is both the newest and the last listed, so taking the largest time of all
    // turns, or simply the last turn, would give 900 and fail.
    TurnItem typed = said;
    typed.role = "user";
    typed.timestamp = 900;
    s.turns = {said, earlier, typed};
    EXPECT_EQ(lastActivity(s), 500) << "the largest of the agent's turns, not the last listed";
    // Later than the agent's turns but earlier than the user's 900, so the result shows that the
    // end counts while the typing still does not.
    s.endedAt = 700;
    EXPECT_EQ(lastActivity(s), 700);
}

// The caller hands in the identity it has found, if it has one. Without it an agent falls back to
// its provider, and a shell gets no element at all.
TEST(SessionReadoutPieces, TheAccountIsTheGlyphOrTheProviderUnconfirmed) {
    SessionSnapshot agent = session("a", "p");
    agent.kind = SessionKind::codex;
    agent.provider = "codex";
    auto unconfirmed = readoutAccount(agent, std::nullopt);
    // The result is an optional, so it is asserted before the lines below reach into it.
    ASSERT_TRUE(unconfirmed);
    EXPECT_FALSE(unconfirmed->identity);
    EXPECT_EQ(unconfirmed->provider, "codex");
    // The tip spells the provider for the reader, "Codex", while the provider field keeps the raw
    // "codex".
    EXPECT_EQ(unconfirmed->tip, QStringLiteral("Codex \u00b7 Account unconfirmed"));

    SessionSnapshot shell = session("s", "p");
    shell.kind = SessionKind::shell;
    EXPECT_FALSE(readoutAccount(shell, std::nullopt)) << "a shell that shows no agent has no account element";

    // The identity is a Claude one although the session is a Codex session. The tip then reads
    // "Claude Code, Work", so a known identity outranks the session's own provider.
    const store::ProfileIdentity work{"Work", "claude", std::string("me@example.com"), 4};
    const auto known = readoutAccount(agent, work);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->identity, work);
    EXPECT_EQ(known->tip, QStringLiteral("Current session \u00b7 Claude Code, Work, me@example.com"));
}

TEST(SessionReadoutPieces, SidebarRowsCarryTheAccountOfThisComputersSessions) {
    StateSnapshot snapshot = store::emptyWorkspaceState();
    DeviceSummary local;
    local.id = "local";
    local.isLocal = true;
    local.online = true;
    snapshot.devices = {local};
    ProfileSummary work;
    work.id = "work";
    work.provider = "claude";
    work.label = "Work";
    snapshot.profiles = {work};
    SessionSnapshot mine = session("mine", "p"), elsewhere = session("else", "p");
    // Both sessions get the same kind, provider and profile, which leaves the device id as the one
    // setting that decides which of them has a row with the account.
    for (auto* s : {&mine, &elsewhere}) {
        s->kind = SessionKind::claude;
        s->provider = "claude";
        s->profileId = "work";
    }
    mine.deviceId = "local";
    elsewhere.deviceId = "peer";
    snapshot.sessions = {mine, elsewhere};
    auto store = previewStore(snapshot);
    AgentSidebar sidebar(*store, nullptr);
    std::map<std::string, SidebarReadout> readouts;
    // Rows without a session or a readout are passed over. The readouts are copied into the map,
    // and emplace keeps the first entry of an id, so the size below counts distinct sessions and
    // not rows.
    for (int r = 0; r < sidebar.model().size(); ++r)
        if (const auto& item = sidebar.model().item(r); item.session && item.readout)
            readouts.emplace(*item.session, *item.readout);
    // Another computer's session is not one of this workspace's rows.
    ASSERT_EQ(readouts.size(), 1u);
    // Indexing the map adds an empty readout for a missing id, so the account and its identity are
    // asserted one after the other before the name is read.
    ASSERT_TRUE(readouts["mine"].account);
    ASSERT_TRUE(readouts["mine"].account->identity);
    EXPECT_EQ(readouts["mine"].account->identity->name, "Work");
    EXPECT_EQ(readouts["mine"].phase, Phase::ready);
    const auto far = readoutAccount(elsewhere, std::nullopt);
    ASSERT_TRUE(far);
    EXPECT_FALSE(far->identity) << "a paired computer's account is not this router's";
    EXPECT_EQ(far->tip, QStringLiteral("Claude Code \u00b7 Account unconfirmed"));
}

// This computer, a paired laptop the router named LAPT, and a session of each and of a device
// nobody lists.
struct HostedSessions {
    // The store is filled in the constructor from copies of the three sessions. Changing a session
    // afterwards changes what a test hands to a header, not what the store holds.
    std::unique_ptr<store::QuorAppStore> store;
    SessionSnapshot mine = session("mine", "p"), paired = session("paired", "p"), stray = session("stray", "p");

    HostedSessions() {
        StateSnapshot snapshot = store::emptyWorkspaceState();
        DeviceSummary local, laptop;
        local.id = "local";
        local.name = "Desk";
        local.isLocal = true;
        local.online = true;
        laptop.id = "peer";
        laptop.name = "Studio Laptop";
        laptop.shortName = "LAPT";
        laptop.shortNameSource = "radozu";
        snapshot.devices = {local, laptop};
        mine.deviceId = "local";
        paired.deviceId = "peer";
        // No listed device has this id. The session's own device label is set as well, and the
        // tests below expect that the label alone gives it no badge.
        stray.deviceId = "gone";
        stray.deviceLabel = "Gone Box";
        // The list copies the sessions, so their device ids have to be set before this line.
        snapshot.sessions = {mine, paired, stray};
        store = previewStore(snapshot);
    }
};

TEST(SessionReadoutHost, OnlyAPairedComputersSessionsCarryItsBadge) {
    HostedSessions hosted;
    AgentSidebar sidebar(*hosted.store, nullptr);
    // The workspace's rows are this computer's sessions; the others' lines are read as the
    // sidebar reads them.
    std::map<std::string, SidebarReadout> readouts;
    for (int r = 0; r < sidebar.model().size(); ++r)
        if (const auto& item = sidebar.model().item(r); item.session && item.readout)
            readouts.emplace(*item.session, *item.readout);
    ASSERT_EQ(readouts.size(), 1u);
    ASSERT_TRUE(readouts.contains("mine"));
    // One source, taken from the store, answers for both sessions below; a device it cannot name
    // gives no host.
    const auto badges = deviceBadgeSource(*hosted.store);
    // These two sessions have no row in the model, so their readouts are built by hand and join
    // the map under their own ids.
    for (const SessionSnapshot* s : {&hosted.paired, &hosted.stray})
        readouts.emplace(s->id, SidebarReadout::of(*s, std::nullopt, readoutHost(*s, badges)));
    EXPECT_EQ(readouts["paired"].host, (ReadoutHost{QStringLiteral("LAPT"), QStringLiteral("Studio Laptop")}));
    EXPECT_TRUE(readouts["paired"].accessibleText().startsWith(QStringLiteral("Device, Studio Laptop, ")));
    EXPECT_FALSE(readouts["mine"].host) << "this computer's sessions carry no badge on its own connection";
    EXPECT_FALSE(readouts["stray"].host) << "nor do those of a device the router does not list";
    // The status mark moves right of the badge, where the line paints it.
    const QRect line(10, 0, 300, 18);
    // Both marks are placed in the same line rectangle, so its left edge of 10 cancels out and the
    // difference comes from the readouts: the badge must push the mark more than 20 pixels to the
    // right.
    EXPECT_GT(readoutIconRect(line, readouts["paired"]).left(), readoutIconRect(line, readouts["mine"]).left() + 20);

    CompanionTerminals companions{std::nullopt, nullptr};
    // The header is built from the session it is handed, so it can show the paired one although
    // the sidebar has no row for it.
    InspectorHeader header(*hosted.store, companions, hosted.paired);
    auto& readout = header.readout();
    readout.setStyle(HeaderReadoutStyle::header);
    // isHidden and not isVisible is asked because the header is never shown here. A child of an
    // unshown window is not visible either way, while isHidden tells whether the readout itself
    // put it away.
    EXPECT_FALSE(readout.hostBadge().isHidden());
    EXPECT_EQ(readout.hostBadge().shortName(), QStringLiteral("LAPT"));
    EXPECT_EQ(readout.hostBadge().helpText(), QStringLiteral("Session host \u00b7 Studio Laptop (LAPT)"));
    EXPECT_EQ(readout.hostBadge().accessibleName(), QStringLiteral("Device, Studio Laptop"));
    EXPECT_TRUE(readout.hostSymbol().isHidden());
    // The icon style keeps the host as the computer symbol with the same words.
    readout.setStyle(HeaderReadoutStyle::iconHeader);
    EXPECT_TRUE(readout.hostBadge().isHidden());
    EXPECT_FALSE(readout.hostSymbol().isHidden());
    EXPECT_EQ(readout.hostSymbol().toolTip(), QStringLiteral("Session host \u00b7 Studio Laptop (LAPT)"));

    // Both styles are tried for each session, since a host could otherwise slip in through the
    // symbol when the badge is hidden.
    for (const SessionSnapshot* s : {&hosted.mine, &hosted.stray}) {
        InspectorHeader plain(*hosted.store, companions, *s);
        for (auto style : {HeaderReadoutStyle::header, HeaderReadoutStyle::iconHeader}) {
            plain.readout().setStyle(style);
            EXPECT_TRUE(plain.readout().hostBadge().isHidden()) << s->id;
            EXPECT_TRUE(plain.readout().hostSymbol().isHidden()) << s->id;
        }
    }
}

// A new short name reaches the header and the sidebar's line while the session itself stays as
// it was: named by the router (a new workspace) or saved on this computer (no new workspace).
TEST(SessionReadoutHost, TheBadgeFollowsARenamedDeviceWithoutTheSessionHandedAgain) {
    HostedSessions hosted;
    auto& store = *hosted.store;
    CompanionTerminals companions{std::nullopt, nullptr};
    InspectorHeader header(store, companions, hosted.paired);
    header.readout().setStyle(HeaderReadoutStyle::header);
    AgentSidebar sidebar(store, nullptr);
    // The paired session's line, read from the store as it stands now.
    const auto sidebarBadge = [&]() -> QString {
        // The source is built anew on each call. One kept from before an edit could still answer
        // with the old name.
        const auto host = readoutHost(hosted.paired, deviceBadgeSource(store));
        return host ? host->shortName : QString();
    };
    ASSERT_EQ(header.readout().hostBadge().shortName(), QStringLiteral("LAPT"));
    // The edit goes through a copy of the whole snapshot and touches only the device "peer". The
    // header never gets a setSession call in this test, so a new name can reach it only through
    // the store.
    const auto renamed = [&](const std::function<void(DeviceSummary&)>& change) {
        auto edited = store.snapshot();
        for (auto& d : edited.devices)
            if (d.id == "peer") change(d);
        store.applyLocalEdit(edited);
    };

    renamed([](DeviceSummary& d) { d.shortName = "NEW1"; });
    EXPECT_EQ(header.readout().hostBadge().shortName(), QStringLiteral("NEW1"));
    EXPECT_EQ(header.readout().hostBadge().helpText(), QStringLiteral("Session host \u00b7 Studio Laptop (NEW1)"));
    EXPECT_EQ(sidebarBadge(), QStringLiteral("NEW1"));

    // Without the router's name the laptop's is derived, until one is saved here.
    renamed([](DeviceSummary& d) {
        d.shortName.reset();
        d.shortNameSource.reset();
    });
    const QString derived = header.readout().hostBadge().shortName();
    // The derived name itself is not pinned down; what counts is that the removed name does not
    // linger.
    EXPECT_NE(derived, QStringLiteral("NEW1"));
    // Kept for the comparison after the save. Index 1 is the laptop, since the fixture lists this
    // computer first.
    const StateSnapshot before = store.snapshot();
    // The save has to finish before the checks below read the badge.
    client::testing::await(store.devices().setDeviceShortName("ZZ99", before.devices[1]));
    // The snapshot is equal before and after, so a header that followed only snapshot changes
    // would still show the derived name. The saved name has to reach it by another signal.
    ASSERT_EQ(store.snapshot(), before) << "saved on this computer only";
    EXPECT_EQ(header.readout().hostBadge().shortName(), QStringLiteral("ZZ99"));
    EXPECT_EQ(sidebarBadge(), QStringLiteral("ZZ99"));
}

// Three conditions must hold together: the mark is on screen, its phase is one that pulses, and
// motion is not reduced. The test takes them away one at a time on the same header and gives the
// first and the last back.
TEST(SessionReadoutHost, TheHeaderMarkPulsesOnlyWhileShownInAPulsingPhase) {
    HostedSessions hosted;
    CompanionTerminals companions{std::nullopt, nullptr};
    // A copy is changed, so the store still holds the idle original and the header takes the phase
    // from the session it was handed.
    SessionSnapshot busy = hosted.mine;
    busy.state = AgentState::thinking;
    InspectorHeader header(*hosted.store, companions, busy);
    header.resize(900, 40);
    SessionStatusIcon& mark = header.readout().statusIcon();
    EXPECT_FALSE(mark.isPulsing()) << "not on screen yet";
    header.show();
    // A window comes up through the event loop, so the pulse is waited for here, while hiding
    // further down takes effect within the call.
    ASSERT_TRUE(spinUntil([&] { return mark.isPulsing(); }));
    // Frames keep coming, each one drawing the mark again.
    int paints = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        // Returning false lets the event go on to the mark, which therefore still draws itself
        // while it is being counted.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } counter(paints);
    mark.installEventFilter(&counter);
    // Showing the window can cause a paint by itself, so a single one would not prove that the
    // animation runs.
    EXPECT_TRUE(spinUntil([&] { return paints >= 3; }));

    header.hide();
    EXPECT_FALSE(mark.isPulsing()) << "hidden";
    header.show();
    EXPECT_TRUE(spinUntil([&] { return mark.isPulsing(); }));
    header.showMinimized();
    // Minimising and restoring pass through the window system, so both are waited for.
    EXPECT_TRUE(spinUntil([&] { return !mark.isPulsing(); })) << "minimised";
    header.showNormal();
    EXPECT_TRUE(spinUntil([&] { return mark.isPulsing(); })) << "restored";

    ui::Appearance reduced;
    reduced.reduceMotion = true;
    // The theme is shared by the whole process, so the default appearance has to be put back or
    // later tests would run with reduced motion. The check in between is an EXPECT, which does not
    // return early and skip that.
    ui::Theme::shared().setAppearance(reduced);
    EXPECT_FALSE(mark.isPulsing()) << "reduced motion";
    ui::Theme::shared().setAppearance({});
    // The pulse comes back by itself once motion is allowed, without a new session or another
    // show.
    EXPECT_TRUE(mark.isPulsing());

    // A phase drawn as a symbol holds still.
    SessionSnapshot ended = busy;
    ended.state = AgentState::done;
    ended.endedAt = 100;
    header.setSession(ended);
    EXPECT_NE(mark.phase(), Phase::working);
    EXPECT_FALSE(mark.isPulsing());
    // The counter is declared after the header and so is destroyed before it; taking the filter
    // off first ends the counting while both still exist.
    mark.removeEventFilter(&counter);
}

// googletest builds a new fixture for each test, so changes to the demo store do not carry over.
class ReadoutOnDemo : public ::testing::Test {
  protected:
    DemoStore demo;
    CompanionTerminals companions{std::nullopt, nullptr};
};

TEST_F(ReadoutOnDemo, TheHeaderShowsMarksAndTheBrowserButtonAsksForAnAccount) {
    SessionSnapshot s = session("s1", "proj", "Review");
    s.kind = SessionKind::claude;
    s.provider = "claude";
    s.profileId = "nobody";
    s.state = AgentState::thinking;
    InspectorHeader header(*demo.store, companions, s);
    auto& readout = header.readout();
    EXPECT_EQ(readout.statusIcon().phase(), Phase::working);
    EXPECT_FALSE(readout.account().isHidden());
    // An unconfirmed account still has a picture; only its tooltip says that the account is not
    // known.
    EXPECT_FALSE(readout.account().pixmap().isNull());
    EXPECT_EQ(readout.account().toolTip(), QStringLiteral("Claude Code \u00b7 Account unconfirmed"));
    EXPECT_TRUE(readout.questions().isHidden());

    // The demo has no browser connection: no account, the choosing sentence, an empty menu
    // for a session of this computer.
    auto& browser = header.browserControl();
    EXPECT_EQ(browser.helpText(), QStringLiteral("Open Chrome and choose a profile for this session."));
    EXPECT_EQ(browser.accessibleName(), QStringLiteral("Open Chrome, Choose an account"));
    EXPECT_TRUE(browser.menuEntries().isEmpty());
    // A real click is sent through the button's mouse handling, so this covers the path a user
    // takes and not just a call to a slot.
    QTest::mouseClick(&browser, Qt::LeftButton);
    EXPECT_EQ(browser.popover(), nullptr) << "nothing is asked without a connection";
}

}  // namespace
}  // namespace quorlex::agents
