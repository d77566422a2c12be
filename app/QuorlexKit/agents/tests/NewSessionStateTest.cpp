// The new-session sheet's rules without widgets: what each opener starts with, the sheet's
// width, the refusal sentences, the device rows, the resets on a new destination or
// connection, the account and model choice, and the spawn a start sends with its request key.
#include <gtest/gtest.h>

#include "agents/NewSessionAccountRules.hpp"
#include "agents/NewSessionState.hpp"
#include "model/Uuid.hpp"

namespace quorlex::agents {
namespace {

// A fixed clock lets the hold tests at the end place an expiry exactly at this second or one
// second after it.
constexpr std::int64_t now = 1'700'000'000;

// Builds a signed-in account whose label is the provider, a middle dot and the id. The label reads
// p.provider and p.id because the arguments have been moved from by then. The rows further down
// show only the part after the dot, such as "work".
ProfileSummary account(std::string id, std::string provider) {
    ProfileSummary p;
    p.id = std::move(id);
    p.provider = std::move(provider);
    p.label = p.provider + " \u00b7 " + p.id;
    p.signedIn = true;
    return p;
}

// Builds an online, streaming pairing without a scope unless told otherwise. The registration and
// tunnel address derive from the id, so "PEER" gives "reg-PEER"; the paired-device start test
// relies on that. They read d.id since the parameter is already moved from.
DeviceSummary device(std::string id, std::string name, bool online = true, bool stream = true,
                     std::optional<std::string> scope = std::nullopt) {
    DeviceSummary d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.online = online;
    d.streamEnabled = stream;
    d.tunnelScope = std::move(scope);
    d.registeredDeviceID = "reg-" + d.id;
    d.tunnelUrl = "https://" + d.id + ".example";
    return d;
}

DeviceSummary localDevice(std::string name) {
    DeviceSummary d = device("local", std::move(name));
    d.isLocal = true;
    return d;
}

// Each device covers one rule: PEER is reachable without admin scope, OFF1 is offline, NOST has no
// stream and ADMN has the admin scope. The order matters, because tests address profiles[0],
// profiles[1] and devices[1] by position.
NewSessionWorld world() {
    NewSessionWorld w;
    w.now = now;
    w.profiles = {account("work", "claude"), account("cx", "codex")};
    w.devices = {localDevice("Desk"), device("PEER", "Laptop"),
                 device("OFF1", "Old box", false), device("NOST", "Quiet", true, false),
                 device("ADMN", "Server", true, true, "admin")};
    // Automatic resolves from these two tiers. The chooser test depends on Opus here: pinning Opus
    // by hand then changes nothing and keeps the effort.
    w.bestStandardTier = ModelTier::opus;
    w.bestFrontierTier = ModelTier::fable;
    return w;
}

// No preferred tier and no stored draft are passed, so the state starts from its own defaults and
// edits stay inside it.
NewSessionState plainState(bool shell = false) {
    NewSessionOpening opening;
    opening.shell = shell;
    return NewSessionState(opening, std::nullopt, std::nullopt);
}

NewSessionDestination to(const NewSessionWorld& w, const std::string& id) {
    for (const auto& d : w.devices)
        if (d.id == id) return NewSessionState::destinationFor(d);
    // An id that no device has gives a destination with only that id, which is how the "GONE" case
    // plays a device that vanished after it was chosen.
    return {id, {}, {}, {}};
}

TEST(NewSessionState, OpenersGiveTheirDefaults) {
    SessionSnapshot source;
    source.project = "app";
    source.workspace = "Feature";
    source.cwd = "~/src/app";
    struct Case {
        const char* name;
        NewSessionOpening opening;
        std::optional<ModelTier> preferred;
        std::string title, placeholder, start, cwd, project;
        std::optional<std::string> folder;
        bool note;
        ComposerModelSelection model;
    };
    // Only an opener with a source session takes over its folder and project and shows the note. A
    // group gives nothing but the folder label, so its cwd stays "~" and its project empty. The
    // preferred tier of the last case arrives as a pinned model, while the others start on
    // Automatic.
    const Case cases[] = {
        {"window", {}, {}, "New session", "What would you like to work on?", "Start session", "~",
         "", {}, false, ComposerModelSelection::bestAvailableDefault()},
        {"shell", {true, {}, {}, {}}, {}, "New shell", "Enter an initial command\u2026",
         "Start shell", "~", "", {}, false, ComposerModelSelection::bestAvailableDefault()},
        {"group", {false, "Research", {}, {}}, {}, "New session", "What would you like to work on?",
         "Start session", "~", "", "Research", false, ComposerModelSelection::bestAvailableDefault()},
        {"session", {false, {}, source, {}}, ModelTier::sonnet, "New session",
         "What would you like to work on?", "Start session", "~/src/app", "app", "~/src/app", true,
         ComposerModelSelection::pinned(ModelTier::sonnet)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewSessionState s(c.opening, c.preferred, std::nullopt);
        EXPECT_EQ(s.title(), c.title);
        EXPECT_EQ(s.placeholder(), c.placeholder);
        EXPECT_EQ(s.startTitle(), c.start);
        EXPECT_EQ(s.cwd, c.cwd);
        EXPECT_EQ(s.project, c.project);
        EXPECT_EQ(s.folderLabel(), c.folder);
        EXPECT_EQ(s.openedFromSession(), c.note);
        EXPECT_EQ(s.selection.model, c.model);
        EXPECT_EQ(s.effort, EffortLevel::max);
        EXPECT_FALSE(s.selection.account);
        // An empty destination stands for this machine, so no opener starts out aimed at a paired
        // device.
        EXPECT_FALSE(s.destination());
    }
}

TEST(NewSessionState, WidthFollowsTheWorkspace) {
    // The width is the workspace less 16, held between 1 and 520: 300 gives 284, 2000 would give
    // 1984 and is cut to 520, and 10 would give -6 and is raised to 1. An unknown or zero
    // workspace gives 520. The pair 456 and 455 sits on the compact limit, since 440 is not
    // compact and 439 is.
    const std::pair<std::optional<double>, double> cases[] = {
        {300, 284}, {456, 440}, {455, 439}, {2000, 520}, {std::nullopt, 520}, {0, 520}, {10, 1}};
    for (const auto& [workspace, width] : cases) {
        EXPECT_EQ(NewSessionState::sheetWidth(workspace), width);
        EXPECT_EQ(NewSessionState::isCompact(width), width < 440);
    }
}

TEST(NewSessionState, ValidationExplainsARefusedStart) {
    auto blocked = account("held", "claude");
    blocked.signedIn = false;
    struct Case {
        const char* name;
        bool shell;
        std::optional<std::string> device;
        std::optional<ProfileSummary> account;
        std::optional<std::string> message;
    };
    const std::string signIn = "Sign this account in to its provider CLI on this device to use it.";
    // Several cases fix which rule wins. NOST has neither stream nor admin scope, and a shell
    // there gets the reconnect message, so reachability is judged before scope. A removed account
    // stops an agent but not a shell, which uses no account.
    const Case cases[] = {
        {"this machine, automatic", false, {}, {}, {}},
        {"vanished device", false, "GONE", {}, NewSessionState::reconnectMessage},
        {"offline device", false, "OFF1", {}, NewSessionState::reconnectMessage},
        {"device without stream, agent", false, "NOST", {}, NewSessionState::reconnectMessage},
        {"device without stream, shell", true, "NOST", {}, NewSessionState::reconnectMessage},
        {"shell on a non-admin pairing", true, "PEER", {}, NewSessionState::shellScopeMessage},
        {"agent on a non-admin pairing", false, "PEER", {}, {}},
        {"shell on an admin pairing", true, "ADMN", {}, {}},
        {"agent remote, account kept", false, "PEER", account("work", "claude"), {}},
        {"account removed", false, {}, account("gone", "claude"), NewSessionState::missingAccountMessage},
        {"account removed, shell", true, {}, account("gone", "claude"), {}},
        {"account cannot sign in", false, {}, blocked, signIn},
        {"account fine", false, {}, account("work", "claude"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewSessionWorld w = world();
        // The signed-out account has to be among the known profiles; otherwise its case would
        // report a missing account instead of the sign-in sentence.
        w.profiles.push_back(blocked);
        NewSessionState s = plainState(c.shell);
        if (c.device) s.chooseDestination(to(w, *c.device));
        // The account is set after the destination because chooseDestination clears it; in the
        // other order the remote case would test no account at all.
        s.selection.account = c.account;
        EXPECT_EQ(s.validationMessage(w), c.message);
        // With no folder picker open and no start running, a start is allowed exactly when there
        // is no message.
        EXPECT_EQ(s.canStart(w), !c.message);
    }
}

TEST(NewSessionState, StartIsRefusedWhileStartingOrChoosingAFolder) {
    const auto w = world();
    NewSessionState s = plainState();
    s.choosingFolder = true;
    EXPECT_FALSE(s.canStart(w));
    EXPECT_FALSE(s.beginStart(w));
    s.choosingFolder = false;
    // beginStart both returns the launch to send and sets startingSession. Only finishStart lifts
    // that flag again, so a caller has to report a failed start as well, here with false.
    const auto first = s.beginStart(w);
    ASSERT_TRUE(first);
    EXPECT_TRUE(s.startingSession);
    EXPECT_FALSE(s.beginStart(w)) << "a second press while starting sends nothing";
    s.finishStart(*first, false);
    EXPECT_FALSE(s.startingSession);
    EXPECT_TRUE(s.canStart(w));
}

// Reduces the rows to text and enabled so that a whole list compares with a literal one. The tag
// is left out and checked separately where it matters.
std::vector<std::pair<std::string, bool>> describe(const std::vector<DeviceRow>& rows) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& r : rows) out.emplace_back(r.text, r.enabled);
    return out;
}

TEST(NewSessionState, DeviceRowsFollowTheStore) {
    NewSessionWorld w = world();
    NewSessionState s = plainState();
    using Rows = std::vector<std::pair<std::string, bool>>;
    // An offline device says so in its text, while one without a stream keeps its plain name and
    // is merely disabled.
    EXPECT_EQ(describe(s.deviceRows(w)),
              (Rows{{"Desk", true}, {"Laptop", true}, {"Old box \u00b7 Offline", false},
                    {"Quiet", false}, {"Server", true}}));

    // A chosen device whose endpoint changed is shown as a stale, disabled choice.
    s.chooseDestination(to(w, "PEER"));
    // The destination keeps the endpoint it was chosen with, so changing only the address of
    // devices[1], which is PEER, breaks the match although the id is still listed.
    w.devices[1].tunnelUrl = "https://elsewhere.example";
    const auto rows = s.deviceRows(w);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, "Previous pairing \u00b7 Unavailable");
    EXPECT_FALSE(rows[1].enabled);
    // The stale row carries the chosen destination as its tag, so a picker can still find the
    // current choice among the rows.
    EXPECT_EQ(rows[1].tag, s.destination());
    EXPECT_EQ(s.validationMessage(w), NewSessionState::reconnectMessage);

    // With no devices known there is still one enabled row for the host, so the list is not empty.
    NewSessionWorld bare;
    EXPECT_EQ(describe(plainState().deviceRows(bare)), (Rows{{"Connected host", true}}));
    bare.devices = {localDevice("quor-cloud"), device("PEER", "Laptop")};
    EXPECT_EQ(plainState().deviceRows(bare).front().text, "QUOR Cloud");
    // Over a remote connection the paired devices drop out and only the host's row is left. The
    // folder picker is refused too, even with no destination chosen.
    bare.remoteConnection = true;
    EXPECT_EQ(describe(plainState().deviceRows(bare)), (Rows{{"QUOR Cloud", true}}));
    EXPECT_FALSE(plainState().canChooseFolder(bare));
}

TEST(NewSessionState, ANewDestinationResetsWhatDependsOnTheDevice) {
    const auto w = world();
    NewSessionState s = plainState();
    s.project = "  app";
    s.workspace = "Feature";
    s.cwd = "~/src/app";
    s.prompt = "fix it";
    s.effort = EffortLevel::low;
    s.selection.model = ComposerModelSelection::pinned(ModelTier::sonnet);
    s.selection.account = w.profiles[0];
    s.choosing = ChooserPage::accounts;
    s.signInProfile = w.profiles[0];
    EXPECT_TRUE(s.canChooseFolder(w));

    // What belongs to a machine goes: account, folder, open chooser page and pending sign-in. What
    // the user wrote or decided about the work stays, including an effort of low and the pinned
    // tier.
    s.chooseDestination(to(w, "PEER"));
    EXPECT_FALSE(s.selection.account);
    EXPECT_EQ(s.cwd, "~");
    EXPECT_FALSE(s.choosing);
    EXPECT_FALSE(s.signInProfile);
    EXPECT_EQ(s.project, "  app");
    EXPECT_EQ(s.workspace, "Feature");
    EXPECT_EQ(s.prompt, "fix it");
    EXPECT_EQ(s.effort, EffortLevel::low);
    EXPECT_EQ(s.selection.model, ComposerModelSelection::pinned(ModelTier::sonnet));
    EXPECT_FALSE(s.canChooseFolder(w));
    EXPECT_FALSE(s.usesMaxEffortOnly(w));

    // An empty id counts as this machine.
    s.chooseDestination(NewSessionDestination{});
    EXPECT_TRUE(s.canChooseFolder(w));
}

TEST(NewSessionState, AConnectionChangeClosesOrResetsTheSheet) {
    const auto w = world();
    SessionSnapshot source;
    source.cwd = "/src";
    NewSessionState fromSession({false, {}, source, {}}, std::nullopt, std::nullopt);
    // A true result tells the caller to close the sheet, because the session it was opened from
    // belongs to the old connection. False, as for the group further down, means the state has
    // reset itself and the sheet may stay.
    EXPECT_TRUE(fromSession.connectionChanged());

    std::string stored;
    // A state tied to the workspace draft answers true as well. Both callbacks capture the local
    // string by reference, so it is declared first and outlives the state.
    NewSessionState onEmpty({}, std::nullopt,
                            NewSessionDraft{[&] { return stored; }, [&](const std::string& t) { stored = t; }});
    EXPECT_TRUE(onEmpty.connectionChanged());

    NewSessionState fromGroup({false, "Research", {}, {}}, std::nullopt, std::nullopt);
    fromGroup.chooseDestination(to(w, "PEER"));
    fromGroup.selection.account = w.profiles[0];
    fromGroup.choosing = ChooserPage::models;
    EXPECT_FALSE(fromGroup.connectionChanged());
    EXPECT_FALSE(fromGroup.destination());
    EXPECT_FALSE(fromGroup.selection.account);
    EXPECT_FALSE(fromGroup.choosing);
}

TEST(NewSessionState, PromptAndCommandKeepTheirOwnTextAndTheDraftIsShared) {
    // The prompt and the shell command are two fields, and isShellSession decides which one the
    // composer reads and writes. Switching the kind therefore loses neither text.
    NewSessionState s = plainState();
    s.setComposerText("review the diff");
    s.isShellSession = true;
    EXPECT_EQ(s.composerText(), "");
    s.setComposerText("make test");
    s.isShellSession = false;
    EXPECT_EQ(s.composerText(), "review the diff");
    EXPECT_EQ(s.shellCommand, "make test");

    std::string stored = "typed in the workspace";
    NewSessionState onEmpty({}, std::nullopt,
                            NewSessionDraft{[&] { return stored; }, [&](const std::string& t) { stored = t; }});
    EXPECT_EQ(onEmpty.composerText(), "typed in the workspace");
    onEmpty.setComposerText("sent text");
    EXPECT_EQ(stored, "sent text");
    const auto w = world();
    auto start = onEmpty.beginStart(w);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->params.prompt, "sent text");
    // Edited during the start: the newer draft stays.
    stored = "edited meanwhile";
    onEmpty.finishStart(*start, true);
    EXPECT_EQ(stored, "edited meanwhile");
    // The second start reads the edited text from the store. Nothing differs when it finishes, so
    // this time the draft is cleared.
    start = onEmpty.beginStart(w);
    onEmpty.finishStart(*start, true);
    EXPECT_EQ(stored, "");
}

TEST(NewSessionState, ChoosingAccountsAndModels) {
    const auto w = world();
    // Marks a current row with "*" and a restricted one with "!", so one list of strings checks
    // order, choice and availability together.
    const auto titles = [](const std::vector<ChooserRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.title + (r.current ? "*" : "") + (r.restriction ? "!" : ""));
        return out;
    };
    using Titles = std::vector<std::string>;
    NewSessionState s = plainState();
    // The accounts are not in the order of the world, which lists "work" first; Automatic leads
    // and "cx" comes before "work".
    EXPECT_EQ(titles(s.chooserRows(ChooserPage::accounts, w)), (Titles{"Automatic*", "cx", "work"}));
    // Automatic and seven tiers make eight rows; the page for the "cx" account further down keeps
    // four of those tiers.
    EXPECT_EQ(s.chooserRows(ChooserPage::models, w).size(), 8u);
    EXPECT_EQ(s.modelValue(), "Automatic");
    EXPECT_EQ(s.accountValue(w), "Automatic");

    // Pinning Sonnet, then a Codex account: the model returns to Automatic, effort to Max.
    s.choosing = ChooserPage::models;
    s.choose({ChooserTarget::Kind::model, ChooserPage::models, ModelTier::sonnet, {}}, w);
    EXPECT_EQ(s.modelValue(), "Sonnet");
    EXPECT_FALSE(s.choosing);
    // The effort starts at max, so it is lowered first; otherwise the reset made by the account
    // change could not be seen.
    s.effort = EffortLevel::low;
    s.choosing = ChooserPage::accounts;
    s.choose({ChooserTarget::Kind::account, ChooserPage::accounts, {}, w.profiles[1]}, w);
    EXPECT_EQ(s.modelValue(), "Automatic");
    EXPECT_EQ(s.accountValue(w), "cx");
    // The account limits what Automatic may resolve to: the world's best tiers are Opus and Fable,
    // but "cx" cannot run them and the result is Sol.
    EXPECT_EQ(s.effectiveTier(w), ModelTier::sol);
    EXPECT_EQ(s.effort, EffortLevel::max);

    // With a Codex account only Codex tiers follow Automatic.
    EXPECT_EQ(titles(s.chooserRows(ChooserPage::models, w)),
              (Titles{"Automatic*", "Sol", "Astra", "Terra", "Luna"}));

    // The current row, or a restricted one, changes nothing and leaves the chooser open.
    s.choosing = ChooserPage::accounts;
    s.choose({ChooserTarget::Kind::account, ChooserPage::accounts, {}, w.profiles[1]}, w);
    EXPECT_EQ(s.choosing, ChooserPage::accounts);
    // The hold is set on a copy, so the later steps still see an account that is not held.
    NewSessionWorld heldWorld = w;
    heldWorld.profiles[0].holdReason = "paused";
    s.choose({ChooserTarget::Kind::account, ChooserPage::accounts, {}, heldWorld.profiles[0]}, heldWorld);
    EXPECT_EQ(s.choosing, ChooserPage::accounts);
    EXPECT_EQ(s.accountValue(w), "cx");

    // Pinning the tier Automatic resolves to keeps the effort.
    s.choose({ChooserTarget::Kind::automatic, ChooserPage::accounts, {}, {}}, w);
    s.effort = EffortLevel::high;
    s.choosing = ChooserPage::models;
    s.choose({ChooserTarget::Kind::model, ChooserPage::models, ModelTier::opus, {}}, w);
    EXPECT_EQ(s.modelValue(), "Opus");
    EXPECT_EQ(s.effort, EffortLevel::high);

    // A removed account reads "Unavailable"; a paired device offers only Automatic.
    s.selection.account = account("gone", "claude");
    EXPECT_EQ(s.accountValue(w), "Unavailable");
    s.chooseDestination(to(w, "PEER"));
    const auto paired = s.chooserRows(ChooserPage::accounts, w);
    ASSERT_EQ(paired.size(), 1u);
    EXPECT_EQ(paired[0].detail, "The destination device chooses its account");
}

// The models page says when a model cannot run and why, judged for the accounts that could run
// it: none of its provider, or every one held; a destination device is asked instead.
TEST(NewSessionState, ModelRowsSayWhetherAndWhyATierCanRun) {
    // Returns an empty row when the tier is not listed. Such a row has no restriction either, so
    // the checks for no restriction are paired with one of the help text, which an empty row would
    // fail.
    const auto rowOf = [](const std::vector<ChooserRow>& rows, ModelTier tier) {
        for (const auto& r : rows)
            if (r.target.kind == ChooserTarget::Kind::model && r.target.tier == tier) return r;
        return ChooserRow{};
    };
    NewSessionWorld w = world();
    w.profiles = {account("work", "claude")};
    NewSessionState s = plainState();
    auto rows = s.chooserRows(ChooserPage::models, w);
    // Only one provider has an account here: its tiers can run, while Sol is restricted and its
    // help says which kind of account to add.
    EXPECT_EQ(rowOf(rows, ModelTier::opus).restriction, std::nullopt);
    EXPECT_EQ(rowOf(rows, ModelTier::opus).help, "Use Opus for the new session.");
    EXPECT_EQ(rowOf(rows, ModelTier::sol).restriction, "No accounts configured");
    EXPECT_EQ(rowOf(rows, ModelTier::sol).help, "Add a Codex account in Radozu to use this model.");
    EXPECT_EQ(rowOf(rows, ModelTier::fable).help, "Use Fable for the new session.");

    // Two Claude accounts, both held: every reason, and one line per account.
    w.profiles = {account("one", "claude"), account("two", "claude")};
    w.profiles[0].holdReason = "paused";
    w.profiles[1].holdReason = "paused";
    rows = s.chooserRows(ChooserPage::models, w);
    const ChooserRow opus = rowOf(rows, ModelTier::opus);
    EXPECT_EQ(opus.restriction, "Account on hold");
    ASSERT_TRUE(opus.help);
    // One line break means two lines, one for each held account, in the order of the profiles; the
    // short restriction text stays a single phrase.
    EXPECT_EQ(std::count(opus.help->begin(), opus.help->end(), '\n'), 1) << *opus.help;
    EXPECT_TRUE(opus.help->starts_with("one \u2014 ")) << *opus.help;
    EXPECT_FALSE(opus.selectable());

    // A chosen account that has gone leaves Automatic alone; a destination is asked by name.
    s.selection.account = account("gone", "claude");
    // With the chosen account missing there is no provider to judge tiers by, so Automatic is the
    // single row left.
    EXPECT_EQ(s.chooserRows(ChooserPage::models, w).size(), 1u);
    s.selection.account.reset();
    s.chooseDestination(to(w, "PEER"));
    rows = s.chooserRows(ChooserPage::models, w);
    EXPECT_EQ(rows.size(), 8u);
    // Luna is offered although this world has no account for it, because a paired device runs it
    // with its own accounts.
    EXPECT_EQ(rowOf(rows, ModelTier::luna).restriction, std::nullopt);
    EXPECT_EQ(rowOf(rows, ModelTier::luna).help, "Request Luna on the destination device.");
}

TEST(NewSessionState, MaxEffortOnlyLocksTheEffortHereOnly) {
    NewSessionWorld w = world();
    w.policy.maxEffortOnly = true;
    NewSessionState s = plainState();
    s.effort = EffortLevel::low;
    EXPECT_TRUE(s.usesMaxEffortOnly(w));
    // The lock is applied to what is sent: the state still says low, and the launch carries max.
    // On the paired device the same setting goes out as low.
    EXPECT_EQ(s.beginStart(w)->params.effort, EffortLevel::max);
    NewSessionState remote = plainState();
    remote.chooseDestination(to(w, "PEER"));
    remote.effort = EffortLevel::low;
    EXPECT_FALSE(remote.usesMaxEffortOnly(w));
    EXPECT_EQ(remote.beginStart(w)->params.effort, EffortLevel::low);
}

TEST(NewSessionState, StartSendsTheFieldsAsTyped) {
    const auto w = world();
    struct Case {
        const char* name;
        std::function<void(NewSessionState&)> enter;
        std::function<void(const SessionSpawnParams&)> check;
    };
    // The fields are treated differently on purpose of the checks: the folder is trimmed and falls
    // back to "~", project and prompt keep their spaces, and an empty workspace or a prompt of
    // nothing but line breaks is not sent. Every case gets a fresh state, so one edit does not
    // reach the next.
    const Case cases[] = {
        {"folder trimmed", [](auto& s) { s.cwd = "  ~/proj \n"; },
         [](const auto& p) { EXPECT_EQ(p.cwd, "~/proj"); }},
        {"blank folder is home", [](auto& s) { s.cwd = "   "; },
         [](const auto& p) { EXPECT_EQ(p.cwd, "~"); }},
        {"project untrimmed, empty workspace left out", [](auto& s) { s.project = "  app"; },
         [](const auto& p) {
             EXPECT_EQ(p.project, "  app");
             EXPECT_FALSE(p.workspace);
         }},
        {"prompt of line breaks left out", [](auto& s) { s.prompt = "\n\n"; },
         [](const auto& p) { EXPECT_FALSE(p.prompt); }},
        {"prompt spaces kept", [](auto& s) { s.prompt = " go "; },
         [](const auto& p) { EXPECT_EQ(p.prompt, " go "); }},
        {"automatic agent here", [](auto&) {},
         [](const auto& p) {
             // Automatic on this machine leaves kind, class and tier unset. There is also no
             // request key, device or expected endpoint, since those go with a start on a paired
             // device.
             EXPECT_EQ(p.kind, std::nullopt);
             EXPECT_FALSE(p.modelClass);
             EXPECT_FALSE(p.modelTier);
             EXPECT_EQ(p.effort, EffortLevel::max);
             EXPECT_FALSE(p.requestKey);
             EXPECT_FALSE(p.deviceId);
             EXPECT_FALSE(p.expectedEndpoint);
         }},
        {"pinned tier with account",
         [&](auto& s) {
             s.selection.model = ComposerModelSelection::pinned(ModelTier::fable);
             s.selection.account = w.profiles[0];
         },
         [](const auto& p) {
             // Kind and class both follow from the pinned tier: Fable gives the claude kind and
             // the frontier class.
             EXPECT_EQ(p.kind, SessionKind::claude);
             EXPECT_EQ(p.modelClass, ModelClass::frontier);
             EXPECT_EQ(p.modelTier, ModelTier::fable);
             EXPECT_EQ(p.profileId, "work");
         }},
        {"shell",
         [&](auto& s) {
             s.isShellSession = true;
             s.shellCommand = "ls -la";
             // An account and a model are chosen here so that the check can show a shell start
             // leaves them out, along with the effort.
             s.selection.account = w.profiles[0];
             s.selection.model = ComposerModelSelection::pinned(ModelTier::opus);
         },
         [](const auto& p) {
             EXPECT_EQ(p.kind, SessionKind::shell);
             EXPECT_FALSE(p.modelClass);
             EXPECT_FALSE(p.modelTier);
             EXPECT_FALSE(p.effort);
             EXPECT_FALSE(p.profileId);
             EXPECT_EQ(p.prompt, "ls -la");
         }},
        {"paired device", [&](auto& s) { s.chooseDestination(to(w, "PEER")); },
         [](const auto& p) {
             EXPECT_EQ(p.deviceId, "PEER");
             // The launch repeats the registration and endpoint seen when the device was chosen,
             // so they describe that pairing and not whatever has the id later.
             EXPECT_EQ(p.expectedRegistration, "reg-PEER");
             EXPECT_EQ(p.expectedEndpoint, "https://PEER.example");
             EXPECT_FALSE(p.expectedHost);
             ASSERT_TRUE(p.requestKey);
             EXPECT_EQ(p.requestKey->size(), 36u);
             EXPECT_TRUE(Uuid::parse(*p.requestKey));
             // Parsing and printing again gives the canonical upper-case text, so equality shows
             // that the key was already in that form; a lower-case key would parse but differ.
             EXPECT_EQ(*p.requestKey, Uuid::parse(*p.requestKey)->text()) << "upper case";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewSessionState s = plainState();
        c.enter(s);
        const auto start = s.beginStart(w);
        ASSERT_TRUE(start);
        c.check(start->params);
    }
}

TEST(NewSessionState, ARetryToTheSameDeviceKeepsItsRequestKey) {
    const auto w = world();
    NewSessionState s = plainState();
    s.chooseDestination(to(w, "PEER"));
    s.prompt = "deploy";
    auto first = s.beginStart(w);
    // A failed start leaves the launch remembered. The next one has the same contents and reuses
    // its key, so both attempts can be recognised as one request.
    s.finishStart(*first, false);
    auto retry = s.beginStart(w);
    s.finishStart(*retry, false);
    EXPECT_EQ(retry->params.requestKey, first->params.requestKey);
    EXPECT_EQ(s.previousLaunch(), retry->params);
    s.prompt = "deploy now";
    // Changing "deploy" to "deploy now" makes it a different launch, which must not pass under the
    // old key.
    auto changed = s.beginStart(w);
    EXPECT_NE(changed->params.requestKey, first->params.requestKey);
}

TEST(NewSessionAccountRules, BlocksLabelsAndSameAccount) {
    auto p = account("a", "claude");
    // An empty result means the account can take the tier; otherwise the block carries a kind, a
    // short label and a longer explanation.
    EXPECT_FALSE(SessionSwitchBlock::evaluate(ModelTier::opus, now, true, p));
    EXPECT_EQ(SessionSwitchBlock::evaluate(ModelTier::sol, now, true, p)->shortLabel(),
              "Different provider");
    p.assignedElsewhere = "AB12";
    EXPECT_EQ(SessionSwitchBlock::evaluate(ModelTier::opus, now, true, p)->shortLabel(),
              "QUOR routes via AB12");
    // "AB12" is named in the short label, whereas for this id the explanation speaks only of
    // another computer.
    p.assignedElsewhere = "ab-12x";
    EXPECT_EQ(SessionSwitchBlock::evaluate(ModelTier::opus, now, true, p)->explanation(ModelTier::opus),
              "QUOR currently routes this account through another computer.");
    p.assignedElsewhere.reset();
    // Holds are kept per model id and end at their expiry second: one until now is over, and one
    // until now + 1 still blocks.
    p.modelHeldUntil[std::string(defaultModelId(ModelTier::opus))] = now;
    EXPECT_FALSE(SessionSwitchBlock::evaluate(ModelTier::opus, now, true, p)) << "a hold ending now";
    p.modelHeldUntil[std::string(defaultModelId(ModelTier::opus))] = now + 1;
    EXPECT_EQ(SessionSwitchBlock::evaluate(ModelTier::opus, now, true, p)->kind,
              SessionSwitchBlock::Kind::modelHold);
    // The model hold from the step before is still set, so this also shows that a hold on the
    // whole account is reported first.
    p.holdReason = "paused";
    EXPECT_EQ(SessionSwitchBlock::evaluate(ModelTier::opus, now, true, p)->explanation(ModelTier::opus),
              "The router has paused this account. Review its status in Radozu.");

    auto label = account("x", "codex");
    // The provider prefix before the dot is cut from a label. A label that is only a UUID tells a
    // reader nothing, so the email address takes its place.
    label.label = "OpenAI \u00b7 Team";
    EXPECT_EQ(accountLabel(label), "Team");
    label.label = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    label.email = "me@example.com";
    EXPECT_EQ(accountLabel(label), "me@example.com");

    auto same = account("a", "claude");
    auto other = same;
    // Not every field counts when two accounts are compared: this one leaves them the same, while
    // the change to usageMonitoredElsewhere makes them differ.
    other.preservedInPlace = false;
    EXPECT_TRUE(same.isSameAccount(other));
    other.usageMonitoredElsewhere = false;
    EXPECT_FALSE(same.isSameAccount(other));
}

}  // namespace
}  // namespace quorlex::agents
