// The sheets that look back at a continued conversation and ahead at a staged hand-off, the
// read-only terminal they show, and the inspector title that renames a continued project under
// its anchor in the sidebar's layout of the connection shown.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/OriginalProjectConversation.hpp"
#include "agents/PairedShellTerminal.hpp"
#include "agents/SidebarEditableTitle.hpp"
#include "agents/SidebarNameField.hpp"
#include "agents/TurnCard.hpp"
#include "agents/WorkspaceContent.hpp"
#include "agents/WorkspaceNotices.hpp"
#include "agents/WorkspaceView.hpp"
#include "ui/ModalActionButton.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Builds one idle session of project "atlas" on the "local" computer. The id is moved into the
// session first and the title is then read from s.id, so run("G1", …) is titled "Atlas G1". The id
// and start time together must match what link() names, because the sheets look a session up by
// both.
SessionSnapshot run(std::string id, std::int64_t startedAt, std::string profile,
                    SessionKind kind = SessionKind::codex) {
    // Provider follows kind: claude gives "claude" and any other kind gives "codex". The profile
    // id is what the sheets print after the dot, as in "Original · work".
    SessionSnapshot s;
    s.id = std::move(id);
    s.kind = kind;
    s.provider = kind == SessionKind::claude ? "claude" : "codex";
    s.profileId = std::move(profile);
    s.startedAt = startedAt;
    s.deviceId = "local";
    s.project = "atlas";
    s.title = "Atlas " + s.id;
    s.state = AgentState::idle;
    return s;
}

// Positional aggregate: operation id, source, source start, previous, previous start, target,
// target start, computer, phase. The source is fixed to S at 100, so a session meant as the source
// has to be built as run("S", 100, …) or its link will not match it.
ProjectContinuation link(std::string op, std::string previous, std::int64_t previousAt,
                         std::string target, std::int64_t targetAt, std::string phase = "ready") {
    return {std::move(op), "S",     100, std::move(previous), previousAt, std::move(target),
            targetAt,      "local", std::move(phase)};
}

// S (work) -> G1 (spare) -> G2 (third), G2 the head.
std::vector<SessionSnapshot> chain() {
    // S and G2 share the newest record, op2, which leads from G1 to G2, while G1 keeps op1, the
    // record that created it. Following op2 back to G1 and op1 back to S gives the whole chain of
    // three.
    auto s = run("S", 100, "work"), g1 = run("G1", 200, "spare"), g2 = run("G2", 300, "third");
    s.projectContinuation = g2.projectContinuation = link("op2", "G1", 200, "G2", 300);
    g1.projectContinuation = link("op1", "S", 100, "G1", 200);
    return {s, g1, g2};
}

// One measured run of an archive, with coverage "complete". Without a provider the field stays
// empty, which the request id tests accept since the id uses just the run's id and start time.
ConversationGeneration generation(std::string id, std::int64_t at,
                                  std::optional<std::string> provider = std::nullopt) {
    ConversationGeneration g;
    g.id = std::move(id);
    g.started_at = at;
    g.coverage = "complete";
    g.provider = std::move(provider);
    return g;
}

// The pairs must be given oldest first: the tests below expect the last entry to be the current
// conversation and the ones before it to be the earlier generations.
ConversationArchive archiveOf(std::vector<std::pair<std::string, std::int64_t>> runs) {
    ConversationArchive archive{"local", {}};
    for (auto& [id, at] : runs) archive.generations.push_back(generation(id, at, "codex"));
    return archive;
}

// An archive's id is its computer, last generation and that generation's start, so {s_1 at 10, s_9
// at 1700} on mac-1 gives "mac-1/s_9/1700". With no generations the id part is empty and the start
// is 0.
TEST(ArchiveSheetRules, RequestIdentityAndSheetWidth) {
    EXPECT_EQ(archiveRequestID(link("op7", "S", 100, "T", 200)), "op7");
    ConversationArchive archive{"mac-1", {generation("s_1", 10), generation("s_9", 1700)}};
    EXPECT_EQ(archiveRequestID(archive), "mac-1/s_9/1700");
    EXPECT_EQ(archiveRequestID(ConversationArchive{"d", {}}), "d//0");

    // The sheet leaves 16 pixels of the workspace and is at most 680 wide: 500 gives 484 and 2000
    // gives 680. A tiny workspace of 10 would go negative and is held at 1. A missing, zero or
    // negative width counts as not measured and gets the full 680.
    const std::pair<std::optional<double>, int> widths[] = {
        {std::nullopt, 680}, {500, 484}, {2000, 680}, {10, 1}, {0, 680}, {-5, 680}};
    for (const auto& [workspace, expected] : widths)
        EXPECT_EQ(archiveSheetWidth(workspace), expected) << workspace.value_or(-1);

    // The read-only terminal: control characters go, the text size stays within 9 to 32.
    SessionSnapshot s;
    // The second literal is split because a hex escape takes as many hex digits as follow it:
    // "\x07b" would be the single character 0x7b and not a bell followed by the letter b.
    s.screenLines = {"$ ls\x1b", "a\x07" "b"};
    EXPECT_EQ(PairedShellTerminal::screenText(s), QStringLiteral("$ ls\nab"));
    EXPECT_EQ(PairedShellTerminal::clampedFontSize(5), 9);
    EXPECT_EQ(PairedShellTerminal::clampedFontSize(19), 19);
    EXPECT_EQ(PairedShellTerminal::clampedFontSize(40), 32);
}

class SheetsOnDemo : public ::testing::Test {
  protected:
    // Replaces the sessions and keeps the rest of the snapshot, including the devices. Tests check
    // an open sheet straight after this call without spinning the event loop, so they rely on the
    // sheets following a local edit synchronously.
    void use(std::vector<SessionSnapshot> sessions) {
        auto edited = demo.store->snapshot();
        edited.sessions = std::move(sessions);
        demo.store->applyLocalEdit(edited);
    }
    // The sheets are built on a reference to the demo store, so they go before it does.
    void TearDown() override {
        sheet.reset();
        staged.reset();
    }

    // Declared before the sheets so that it is destroyed after them, which keeps the store alive
    // for their destructors too.
    DemoStore demo;
    std::unique_ptr<OriginalProjectConversation> sheet;
    std::unique_ptr<StagedProjectTerminal> staged;
};

// Takes one sheet through its life: opened on the chain, moved to another generation and tab, then
// left without the generation it was showing.
TEST_F(SheetsOnDemo, AProjectRequestShowsTheChainUntilItsGenerationLeaves) {
    use(chain());
    // This is op2, whose previous run is G1 and not S. The sheet still opens on S with three
    // entries, so it has to walk the chain and cannot just read the two ends of the request.
    const ProjectContinuation request = *chain()[0].projectContinuation;
    sheet = std::make_unique<OriginalProjectConversation>(*demo.store, request);
    sheet->show();
    EXPECT_EQ(sheet->size(), QSize(680, 480));
    ASSERT_EQ(sheet->selectedID(), "S");
    EXPECT_TRUE(sheet->unavailable().isHidden());
    ASSERT_EQ(sheet->generations().count(), 3);
    // The picker is shown or hidden through its parent widget, so the parent is what gets checked.
    // isHidden() reports the explicit hide flag and works whether or not the window is on screen.
    EXPECT_FALSE(sheet->generations().parentWidget()->isHidden());
    EXPECT_EQ(sheet->generations().itemText(0), QStringLiteral("Original \u00b7 work"));
    EXPECT_TRUE(sheet->generations().itemText(1).startsWith("Continuation 1 \u00b7 "));
    EXPECT_EQ(sheet->caption().text(), QStringLiteral("Read-only \u00b7 work"));
    ASSERT_TRUE(sheet->reader());

    // The terminal tab keeps the generation and shows its screen, read-only.
    sheet->selectGeneration("G1");
    // Reader and terminal are not kept side by side: changing the tab drops the reader and builds
    // a terminal for the generation already picked, so a pointer to either must be fetched again
    // after setTab().
    sheet->setTab(OriginalProjectConversation::Tab::terminal);
    EXPECT_EQ(sheet->selectedID(), "G1");
    EXPECT_FALSE(sheet->reader());
    ASSERT_TRUE(sheet->terminal());
    EXPECT_EQ(sheet->terminal()->session().id, "G1");
    EXPECT_TRUE(sheet->terminal()->text().isReadOnly());
    // The preview has no live client: nothing is asked of a daemon.
    EXPECT_FALSE(sheet->terminal()->refreshing());

    // The picked generation leaves the store: no other one stands in for it.
    auto without = chain();
    // Index 1 is G1, the generation on show. S and G2 remain in the store, yet the selection
    // becomes empty instead of falling back to one of them.
    without.erase(without.begin() + 1);
    use(without);
    EXPECT_FALSE(sheet->selectedID());
    EXPECT_FALSE(sheet->unavailable().isHidden());
    EXPECT_FALSE(sheet->terminal());

    // "Back to live" ends the sheet.
    sheet->backToLive().click();
    EXPECT_FALSE(sheet->isVisible());
}

// Covers the fallback used when no chain can be confirmed. The source must still match the request
// by id, start time and the complete continuation record.
TEST_F(SheetsOnDemo, WithoutAConfirmedChainOnlyTheSourceThatStillCarriesTheLinkShows) {
    // A staging record confirms no chain; the source still carries it.
    auto s = run("S", 100, "work"), t = run("T", 300, "spare");
    s.projectContinuation = t.projectContinuation = link("op9", "S", 100, "T", 300, "staging");
    use({s, t});
    sheet = std::make_unique<OriginalProjectConversation>(*demo.store, *s.projectContinuation);
    EXPECT_EQ(sheet->selectedID(), "S");
    EXPECT_TRUE(sheet->generations().parentWidget()->isHidden()) << "one generation, no picker";

    // Another start time or another record on the source: nothing to show.
    auto later = s;
    // A run is identified by id and start time. The link names S at 100, so S at 101 counts as a
    // different run although its id and record are unchanged.
    later.startedAt = 101;
    use({later, t});
    EXPECT_FALSE(sheet->selectedID());
    // Same operation and same ends, with just the phase changed from "staging" to "ready". That is
    // enough to lose the source, so the record is compared as a whole and not by operation id.
    auto relinked = s;
    relinked.projectContinuation->phase = "ready";
    use({relinked, t});
    EXPECT_FALSE(sheet->selectedID());
}

// An archive request shows its earlier generations when a verified archive agrees with it. The
// last generation is the current conversation and is left out of the picker.
TEST_F(SheetsOnDemo, AMeasuredRequestNeedsTheVerifiedArchiveAndNumbersByGeneration) {
    // g4 is in the store but not in the three-run archive, so the expected labels also show that
    // the list comes from the archive and not from the sessions at hand.
    use({run("g1", 10, "a"), run("g2", 20, "b"), run("g3", 30, "c"), run("g4", 40, "d")});
    const auto all = archiveOf({{"g1", 10}, {"g2", 20}, {"g3", 30}});
    struct Case {
        const char* what;
        ConversationArchive request;
        std::optional<ConversationArchive> verified;
        std::vector<QString> labels;
    };
    // The last generation now starts at 31 where the request says 30. One differing start time
    // makes the verified archive disagree, and nothing is listed.
    auto moved = all;
    moved.generations.back().started_at = 31;
    const Case cases[] = {
        {"no verified archive", all, std::nullopt, {}},
        {"a single generation", archiveOf({{"g1", 10}}), archiveOf({{"g1", 10}}), {}},
        {"re-measured since", all, moved, {}},
        {"two earlier generations", all, all,
         {QStringLiteral("Original \u00b7 a"), QStringLiteral("Continuation 1 \u00b7 b")}},
    };
    for (const auto& c : cases) {
        // A null pointer stands for having no verified archive, which is different from a verified
        // archive that disagrees with the request.
        OriginalProjectConversation shown(*demo.store, c.request,
                                          c.verified ? &*c.verified : nullptr);
        std::vector<QString> labels;
        for (int i = 0; i < shown.generations().count(); ++i)
            labels.push_back(shown.generations().itemText(i));
        EXPECT_EQ(labels, c.labels) << c.what;
        // The unavailable page and the labels exclude each other: the page is hidden exactly when
        // the case expects at least one label.
        EXPECT_EQ(shown.unavailable().isHidden(), !c.labels.empty()) << c.what;
    }

    // Only g2 and g3 are still here: numbered by their place in the archive, g2 first.
    use({run("g2", 20, "b"), run("g3", 30, "c"), run("g4", 40, "d")});
    // g4 is last and so is the current one; g1 is in the archive but gone from the store. g2 sits
    // at index 1 and stays "Continuation 1": it does not become "Original" by being the first one
    // left.
    const auto four = archiveOf({{"g1", 10}, {"g2", 20}, {"g3", 30}, {"g4", 40}});
    OriginalProjectConversation shown(*demo.store, four, &four);
    ASSERT_EQ(shown.generations().count(), 2);
    EXPECT_TRUE(shown.generations().itemText(0).startsWith("Continuation 1 "));
    EXPECT_TRUE(shown.generations().itemText(1).startsWith("Continuation 2 "));
    EXPECT_EQ(shown.selectedID(), "g2");
}

// Steps one sheet through no prompts, a few short ones, one long one and a long queue. Every list
// ends with the same note about text typed into the terminal.
TEST_F(SheetsOnDemo, TheDraftsTabListsWhatWasKeptForTheGeneration) {
    auto s = run("S", 100, "work"), t = run("T", 300, "spare");
    s.projectContinuation = t.projectContinuation = link("op9", "S", 100, "T", 300, "staging");
    // An empty active prompt counts as none, so the tab says nothing was saved instead of listing
    // a blank entry.
    s.activePrompt = "";
    use({s, t});
    sheet = std::make_unique<OriginalProjectConversation>(*demo.store, *s.projectContinuation);
    sheet->setTab(OriginalProjectConversation::Tab::drafts);
    using Entries = std::vector<std::pair<QString, QString>>;
    const QString stays = QStringLiteral("Text typed into the original terminal stays on its Terminal tab.");
    EXPECT_EQ(sheet->draftEntries(),
              (Entries{{{}, QStringLiteral("No saved QUOR draft or queued prompts.")}, {{}, stays}}));

    s.activePrompt = "fix the parser";
    s.queuedPrompts = {{"q1", "then the tests", 1}, {"q2", "then the docs", 2}};
    use({s, t});
    EXPECT_EQ(sheet->draftEntries(),
              (Entries{{QStringLiteral("Last active prompt"), QStringLiteral("fix the parser")},
                       {QStringLiteral("Queued prompt 1"), QStringLiteral("then the tests")},
                       {QStringLiteral("Queued prompt 2"), QStringLiteral("then the docs")},
                       {{}, stays}}));
    // A long prompt shows its start, as a turn's summary does.
    s.activePrompt = std::string(16'000, 'p');
    use({s, t});
    EXPECT_EQ(sheet->draftEntries().at(0).second,
              QString(TurnCard::shownCharacters, u'p') + QStringLiteral("…"));

    // A long queue of long prompts lists its first prompts, each its start, and how many more
    // the daemon counts; the page is not built again while they stay the same.
    s.activePrompt.reset();
    s.queuedPrompts.clear();
    // Each text starts with its own index, so an entry can be traced to its prompt. The first is
    // "0" followed by 60,000 x's; its shown part is the "0", queuedPromptShown - 1 x's and the
    // ellipsis.
    for (int i = 0; i < 200; ++i)
        s.queuedPrompts.push_back({"q" + std::to_string(i), std::to_string(i) + std::string(60'000, 'x'), i});
    // The daemon's count is larger than the 200 prompts carried here. The remainder is taken from
    // that count: 5,000 - 25 shown = 4,975, where the carried list would have given 175.
    s.listedQueuedPrompts = 5'000;
    use({s, t});
    const auto entries = sheet->draftEntries();
    // The two extra entries are the "more queued" line and the closing note. With 25 prompts
    // shown, indexes 0 to 24 are prompts, 25 is the count and 26 the note.
    ASSERT_EQ(entries.size(), OriginalProjectConversation::queuedPromptsShown + 2);
    EXPECT_EQ(entries[0].first, QStringLiteral("Queued prompt 1"));
    EXPECT_EQ(entries[0].second,
              QStringLiteral("0") + QString(OriginalProjectConversation::queuedPromptShown - 1, u'x') +
                  QStringLiteral("…"));
    EXPECT_EQ(entries[24].first, QStringLiteral("Queued prompt 25"));
    EXPECT_EQ(entries[25], (std::pair{QString(), QStringLiteral("4,975 more queued")}));
    EXPECT_EQ(entries[26].second, stays);
    // QPointer turns null when its label is destroyed, so a rebuilt page is noticed even if a new
    // label happens to get the address of an old one.
    const auto labels = [&] {
        std::vector<QPointer<QLabel>> out;
        for (auto* label : sheet->findChildren<QLabel*>()) out.emplace_back(label);
        return out;
    };
    const auto built = labels();
    // S is already selected, so this asks for a refresh with unchanged content. The same label
    // objects must survive it.
    sheet->selectGeneration("S");
    EXPECT_EQ(labels(), built);
    EXPECT_TRUE(std::all_of(built.begin(), built.end(), [](const auto& l) { return !l.isNull(); }));
}

// The destination sheet depends on the staging record it was opened with and updates in place as
// the sessions change. The source is Claude and the target Codex, which is the pairing a staged
// destination needs.
TEST_F(SheetsOnDemo, TheDestinationSheetFollowsTheStagedHandoff) {
    auto s = run("S", 100, "work", SessionKind::claude), t = run("T", 300, "spare");
    const auto staging = link("op9", "S", 100, "T", 300, "staging");
    s.projectContinuation = t.projectContinuation = staging;
    t.screenLines = {"codex is starting"};
    use({s, t});
    staged = std::make_unique<StagedProjectTerminal>(*demo.store, staging);
    staged->show();
    EXPECT_EQ(staged->size(), QSize(680, 480));
    ASSERT_TRUE(staged->terminal());
    EXPECT_TRUE(staged->unavailable().isHidden());
    EXPECT_EQ(staged->terminal()->text().toPlainText(), QStringLiteral("codex is starting"));
    EXPECT_EQ(staged->subtitle().text(), QStringLiteral("Read-only \u00b7 spare"));

    // No account on the destination: never the provider in its place.
    t.profileId.clear();
    use({s, t});
    EXPECT_EQ(staged->subtitle().text(), QStringLiteral("Read-only"));

    // The hand-off moved on: the terminal goes, "Done" still ends the sheet.
    auto ready = staging;
    // Both sessions move to "ready" together. The sheet still holds the "staging" record, which no
    // longer matches, so its terminal is removed and the unavailable page appears.
    ready.phase = "ready";
    s.projectContinuation = t.projectContinuation = ready;
    use({s, t});
    EXPECT_FALSE(staged->terminal());
    EXPECT_FALSE(staged->unavailable().isHidden());
    staged->doneButton().click();
    EXPECT_FALSE(staged->isVisible());
}

// Drives the sheets through the workspace view: its notice buttons open them as window-modal
// children of the view, which is why findChild() on the view can tell whether one exists.
TEST_F(SheetsOnDemo, TheHandoffNoticeOpensBothSheets) {
    auto s = run("S", 100, "work", SessionKind::claude), t = run("T", 300, "spare");
    s.projectContinuation = t.projectContinuation = link("op9", "S", 100, "T", 300, "staging");
    use({s, t});
    WorkspaceView view(*demo.store, demo.settings.get());
    view.resize(900, 700);
    view.show();
    demo.store->setSelectedSessionId(std::string("S"));
    // The phase is "staging", so the view puts the notice where the inspector would be. The loop
    // is spun because the view may take up the new selection after the call returns.
    ASSERT_TRUE(spinUntil([&] { return view.handoffNotice() && view.handoffNotice()->isVisible(); }));
    HandoffNotice& notice = *view.handoffNotice();
    ASSERT_FALSE(notice.openOriginal().isHidden());
    ASSERT_FALSE(notice.inspectDestination().isHidden());

    notice.inspectDestination().click();
    auto* destination = view.findChild<StagedProjectTerminal*>();
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(destination->terminal());
    EXPECT_EQ(destination->terminal()->session().id, "T");

    // One sheet at a time: the original takes the destination's place.
    notice.openOriginal().click();
    // The replaced sheet may be deleted from the event loop, so the test waits for it to go before
    // looking up the new one.
    ASSERT_TRUE(spinUntil([&] { return !view.findChild<StagedProjectTerminal*>(); }));
    auto* original = view.findChild<OriginalProjectConversation*>();
    ASSERT_TRUE(original);
    EXPECT_EQ(original->selectedID(), "S");
    original->backToLive().click();
    EXPECT_TRUE(spinUntil([&] { return !view.findChild<OriginalProjectConversation*>(); }));

    // A target that is not Codex is no staged destination.
    t.kind = SessionKind::claude;
    t.provider = "claude";
    use({s, t});
    // The notice taken earlier is used again here: a change of the target updates its buttons and
    // does not replace the notice.
    EXPECT_TRUE(spinUntil([&] { return notice.inspectDestination().isHidden(); }));
}

// S is selected but the pane shows G2, the head of its chain. The earlier conversations opened
// from there start at S again.
TEST_F(SheetsOnDemo, TheLineageOpensTheOriginalSheetOnceForItsRequest) {
    use(chain());
    demo.store->setSelectedSessionId(std::string("S"));
    WorkspaceView view(*demo.store, demo.settings.get());
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.inspector() && view.inspector()->session().id == "G2"; }))
        << demo.store->selectedSessionId().value_or("-") << " "
        << (demo.store->selectedSession() ? demo.store->selectedSession()->id : "-");
    InspectorPane& pane = *view.inspector();
    ASSERT_TRUE(pane.lineage() && pane.lineage()->open);
    pane.openEarlierConversations();
    OriginalProjectConversation* sheet = pane.originalSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->selectedID(), "S");
    // A second call with the same request must return the sheet already open. Building another
    // would stack two window-modal sheets and lose the generation the reader had picked.
    pane.openEarlierConversations();
    EXPECT_EQ(pane.originalSheet(), sheet) << "the same request keeps its sheet";
    sheet->backToLive().click();
    // originalSheet() becomes null some time after the sheet closes, so the end is waited for and
    // not checked at once.
    EXPECT_TRUE(spinUntil([&] { return !pane.originalSheet(); }));
}

// The header's title renames the project's anchor in the sidebar's layout, and follows the
// sidebar when it replaces its preferences for another connection.
TEST(InspectorTitle, RenamesUnderTheAnchorInTheSidebarsCurrentLayout) {
    DemoStore demo;
    auto edited = demo.store->snapshot();
    edited.sessions = chain();
    demo.store->applyLocalEdit(edited);
    demo.store->setSelectedSessionId(std::string("S"));
    AgentsWorkspaceContent content(*demo.store, demo.settings.get());
    content.resize(1100, 700);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    // Looks the header up on each call because the inspector can be absent or replaced. A stored
    // pointer would not be valid across the connection change below.
    const auto header = [&]() -> InspectorHeader* {
        auto* pane = content.workspace().inspector();
        return pane ? &pane->header() : nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return header() != nullptr; }));
    EditableAgentTitle& title = header()->title();
    EXPECT_EQ(title.preferences(), &content.sidebar().preferences());

    // The head is shown; the rename names the source the selection keeps.
    ASSERT_EQ(content.workspace().inspector()->session().id, "G2");
    title.button().click();
    ASSERT_TRUE(title.field());
    title.field()->setText("  Atlas parser  ");
    QTest::keyClick(title.field(), Qt::Key_Return);
    EXPECT_FALSE(title.editing());
    // A reference into the current preferences' layout. The connection change replaces those
    // preferences, so the checks after it read the layout afresh and do not use this name.
    const auto& names = content.sidebar().preferences().layout().sessionNames;
    // The name is stored under S, the selected source, with the surrounding spaces removed. Under
    // G2 it would be lost as soon as another continuation became the head.
    ASSERT_TRUE(names.contains("S"));
    EXPECT_EQ(names.at("S"), "Atlas parser");
    EXPECT_FALSE(names.contains("G2"));
    EXPECT_EQ(title.button().text(), QStringLiteral("Atlas parser"));

    // Another connection: the store's layout is read for it and the header follows; an edit
    // left open goes with the old one.
    title.button().click();
    ASSERT_TRUE(title.field());
    // Copied before the switch; a different key afterwards is the sign that the sidebar has
    // replaced its preferences.
    const auto before = content.sidebar().preferences().key();
    demo.store->switchConnection(store::WorkspaceConnection::local(), demo.root / "none.sock");
    ASSERT_TRUE(spinUntil([&] { return content.sidebar().preferences().key() != before; }));
    EXPECT_FALSE(content.sidebar().preferences().layout().sessionNames.contains("S"));
    // The new connection may have no session to inspect, so the header is checked if there is one.
    // Either way the name given to S must not show up in the new layout.
    if (InspectorHeader* shown = header()) {
        EXPECT_EQ(shown->title().preferences(), &content.sidebar().preferences());
        EXPECT_FALSE(shown->title().editing());
    }
    EXPECT_EQ(content.workspace().inspector() ? content.workspace().inspector()->header().title().preferences()
                                              : &content.sidebar().preferences(),
              &content.sidebar().preferences());
}

// Against a real quord: the terminal follows a running shell by asking for it, and gives up
// on a run that does not carry the continuation it was opened for.
TEST(PairedShellTerminalLive, FollowsTheRunItShowsAndDropsOneThatLostItsLink) {
    using namespace std::chrono_literals;
    LiveStore live;
    ASSERT_TRUE(spinUntil([&] { return live.store->connectionState().isLive(); }))
        << live.store->connectionIssue().value_or("");
    SessionSpawnParams params;
    params.kind = SessionKind::shell;
    params.cwd = live.root.path;
    const auto spawned = client::waitForTask(live.store->spawnSession(params));
    ASSERT_TRUE(spawned) << live.store->banners().errorBannerMessage().value_or("");
    // The holder is a process of its own, so its pid is recorded for the cleanup at the end of the
    // test, as LiveDaemonStore::startAgent() does.
    if (spawned->holderPid) live.holders.push_back(static_cast<pid_t>(*spawned->holderPid));
    SessionSnapshot given = *spawned;
    // A marker text that the shell itself does not print here. It tells the snapshot handed in
    // from a screen fetched from the daemon.
    given.screenLines = {"given"};
    {
        PairedShellTerminal terminal(given, live.store->client(), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return terminal.inspected().has_value(); }, 20s));
        EXPECT_EQ(terminal.inspected()->id, given.id);
        // The first answer does not end the loop: the terminal keeps asking for as long as the run
        // matches.
        EXPECT_TRUE(terminal.refreshing());
        EXPECT_EQ(terminal.text().toPlainText(), PairedShellTerminal::screenText(*terminal.inspected()));
    }
    {
        PairedShellTerminal terminal(given, live.store->client(), link("op", "S", 100, "T", 300));
        // The spawned shell carries no continuation, so the answer is rejected and the loop stops.
        // inspected() stays empty and the text is still the marker it was given.
        ASSERT_TRUE(spinUntil([&] { return !terminal.refreshing(); }, 20s));
        EXPECT_FALSE(terminal.inspected());
        EXPECT_EQ(terminal.text().toPlainText(), QStringLiteral("given"));
    }
    // Another run of the same id is not this terminal's either.
    SessionSnapshot earlier = given;
    // One off in the start time is enough: the id matches, but the daemon's run is a different one
    // and is not adopted.
    earlier.startedAt -= 1;
    {
        PairedShellTerminal terminal(earlier, live.store->client(), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return !terminal.refreshing(); }, 20s));
        EXPECT_FALSE(terminal.inspected());
    }
    // The first terminal was destroyed while still refreshing, and its loop may need the event
    // loop to finish. Waiting for zero keeps a loop from outliving the client and store it works
    // with.
    EXPECT_TRUE(spinUntil([] { return PairedShellTerminal::runningLoops() == 0; }, 20s));
}

}  // namespace
}  // namespace quorlex::agents
