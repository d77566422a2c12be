// The add-profile sheet on a scripted daemon: the id derived from the label, which ids may be
// sent, what a create sends, and what the sheet shows after a success or a refusal.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "accounts/AddProfileSheet.hpp"
#include "accounts/tests/ProfileViewsTestSupport.hpp"
#include "store/router/RouterStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/SegmentedSelector.hpp"

namespace quorlex::accounts {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using store::testing::spinUntil;

// Serves both as the reply to the create and as the entry in the next workspace read, so the two
// agree. Its personal_dir comes back in the sign-in command the create test expects.
const json createdProfile = {{"provider", "codex"},
                             {"id", "work"},
                             {"label", "Work"},
                             {"personal_dir", "/r/codex-work/personal"},
                             {"work_dir", "/r/codex-work/work"},
                             {"preserved_in_place", false},
                             {"signed_in", false}};

class AddProfile : public store::testing::ScriptedStoreTest {
  protected:
    // The order matters: the base fixture comes first, and the sheet is built last because it
    // takes the store by reference.
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        connect();
        // An empty workspace lands on the router; start from the agents section.
        store->setSelectedSection(AppSection::agents);
        sheet = std::make_unique<AddProfileSheet>(*store);
    }
    // The sheet goes before the base fixture is torn down, since it refers to the store.
    void TearDown() override {
        sheet.reset();
        ScriptedStoreTest::TearDown();
    }
    // The router makes the profile and lists it in the next workspace read.
    void routerCreates() {
        // Both answers have to be scripted before the create is sent: the first replies to the
        // call, the second makes the profile appear in the workspace.
        daemon.answer("radozu.profiles.add", createdProfile);
        answerWorkspace({{"profiles", {createdProfile}}});
    }
    // setText() emits textChanged but not textEdited, so deriving the id cannot depend on
    // textEdited here.
    void type(const QString& label) { sheet->labelField()->setText(label); }

    std::unique_ptr<AddProfileSheet> sheet;
};

TEST_F(AddProfile, ANewSheetSelectsClaudeCodeWithEmptyFieldsAndCannotCreate) {
    EXPECT_EQ(sheet->provider(), "claude");
    EXPECT_EQ(sheet->providerSelector()->selection(), "claude");
    EXPECT_TRUE(sheet->labelField()->text().isEmpty());
    EXPECT_TRUE(sheet->idField()->text().isEmpty());
    EXPECT_TRUE(sheet->emailField()->text().isEmpty());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    EXPECT_TRUE(sheet->errorLine()->isHidden());
}

// The cases run through one sheet, so each label also has to replace the id left by the one
// before. Upper case is lowered and each space becomes its own hyphen, so two spaces give
// "two--spaces"; other characters stay and may make the id unsendable.
TEST_F(AddProfile, TheLabelGivesTheIdAndOnlyIdsTheRouterTakesCanBeSent) {
    struct Case {
        const char* label;
        const char* id;
        bool sendable;
    };
    const Case cases[] = {
        {"Work Account", "work-account", true},
        {"Two  Spaces", "two--spaces", true},
        {"v1.2_x", "v1.2_x", true},
        {"", "", false},
        // Ids become folder names: a slash, a leading dot or a non-ASCII letter is refused here
        // as the router would refuse it.
        {"a/b", "a/b", false},
        {"../up", "../up", false},
        {".hidden", ".hidden", false},
        {"-lead", "-lead", false},
        {"Caf\u00e9", "caf\u00e9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        type(QString::fromUtf8(c.label));
        EXPECT_EQ(sheet->idField()->text(), QString::fromUtf8(c.id));
        EXPECT_EQ(sheet->createButton()->isEnabled(), c.sendable);
        const bool blank = std::string(c.id).empty();
        // A blank id disables the button without a complaint; the problem line shows only for an
        // id that has text and is refused, such as "a/b".
        EXPECT_EQ(sheet->idProblemLine()->isHidden(), c.sendable || blank);
    }
    // An id of only spaces is not ready, one of 65 characters too long.
    sheet->idField()->setText("   ");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    sheet->idField()->setText(QString(65, QLatin1Char('a')));
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Together with the 65 characters above, this fixes the limit: 64 is the longest id that can
    // be sent.
    sheet->idField()->setText(QString(64, QLatin1Char('a')));
    EXPECT_TRUE(sheet->createButton()->isEnabled());
    // A hand-typed id is overwritten by the next change of the label.
    sheet->idField()->setText("custom");
    type("Next");
    EXPECT_EQ(sheet->idField()->text(), "next");
}

TEST_F(AddProfile, SwitchingTheProviderChangesNoOtherField) {
    type("Work");
    sheet->emailField()->setText("me@example.com");
    // Stands in for the user's choice of a segment. The sheet's provider and the selector's
    // selection are both read, so the two cannot drift apart unnoticed.
    sheet->providerSelector()->selectionChanged("codex");
    EXPECT_EQ(sheet->provider(), "codex");
    EXPECT_EQ(sheet->providerSelector()->selection(), "codex");
    EXPECT_EQ(sheet->labelField()->text(), "Work");
    EXPECT_EQ(sheet->idField()->text(), "work");
    EXPECT_EQ(sheet->emailField()->text(), "me@example.com");
}

TEST_F(AddProfile, ACreateSendsTheFieldsAndTurnsIntoTheSignInOfTheNewProfile) {
    routerCreates();
    sheet->setProvider("codex");
    type("Work");
    // Read before the click, as the check below expects exactly one navigation step from here.
    const auto revision = store->router().navigationRevision();
    sheet->createButton()->click();
    // Checked before the event loop runs again, so the create is still in flight; the disabled
    // button keeps a second click from sending another.
    EXPECT_TRUE(sheet->isCreating());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !sheet->isCreating(); }));
    // No e-mail typed: none sent.
    EXPECT_EQ(sent("radozu.profiles.add"),
              std::vector<json>{json({{"provider", "codex"}, {"id", "work"}, {"label", "Work"}})});
    // An ASSERT, because the next line dereferences the profile.
    ASSERT_TRUE(sheet->createdProfile());
    EXPECT_EQ(sheet->createdProfile()->id, "work");
    EXPECT_EQ(store->selectedSection(), AppSection::radozu);
    EXPECT_EQ(store->router().navigationRevision(), revision + 1) << "the router view moves to it";
    ProfileSignInView* signIn = sheet->signInView();
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->title(), "CLI sign-in for Work");
    // The path is the personal_dir of the router's reply, not its work_dir, and stands in single
    // quotes for the shell.
    EXPECT_EQ(signIn->command(), "env CODEX_HOME='/r/codex-work/personal' codex login");
    // The sheet stays open until the sign-in's Done.
    EXPECT_EQ(sheet->result(), 0);
}

TEST_F(AddProfile, AnEmailOfOneSpaceIsSentAsTyped) {
    routerCreates();
    type("Work");
    sheet->emailField()->setText(" ");
    sheet->create();
    ASSERT_TRUE(spinUntil([&] { return !sheet->isCreating(); }));
    ASSERT_EQ(sent("radozu.profiles.add").size(), 1u);
    // The fallback "absent" tells a missing key from the space that was typed. An empty field
    // sends no e-mail, but a space is neither trimmed nor taken for empty.
    EXPECT_EQ(sent("radozu.profiles.add")[0].value("email", "absent"), " ");
}

TEST_F(AddProfile, ARefusalKeepsTheFieldsAndShowsTheStoresError) {
    daemon.replyText("radozu.profiles.add",
                     R"({"ok":false,"error":{"code":"invalid_params","message":"profile claude:work exists"}})");
    type("Work");
    sheet->emailField()->setText("me@example.com");
    sheet->create();
    ASSERT_TRUE(spinUntil([&] { return !sheet->isCreating(); }));
    EXPECT_FALSE(sheet->createdProfile());
    EXPECT_EQ(sheet->signInView(), nullptr);
    // SetUp chose the agents section, so this shows that a refusal does not navigate.
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_EQ(sheet->labelField()->text(), "Work");
    EXPECT_EQ(sheet->idField()->text(), "work");
    EXPECT_EQ(sheet->emailField()->text(), "me@example.com");
    EXPECT_FALSE(sheet->errorLine()->isHidden());
    EXPECT_EQ(sheet->errorLine()->text().toStdString(), banner());
    // Guards the comparison above, which would also hold if both texts were empty.
    EXPECT_NE(banner().find("exists"), std::string::npos);
    // The fields are kept and the button is enabled again, so the user can change the id and
    // retry.
    EXPECT_TRUE(sheet->createButton()->isEnabled());
}

TEST_F(AddProfile, ClosingWhileACreateIsInFlightStillSelectsTheRouterOnSuccess) {
    routerCreates();
    // Holds the reply back long enough for the sheet to be destroyed first; the move to the router
    // then cannot depend on the sheet being alive.
    daemon.delay("radozu.profiles.add", 300ms);
    type("Work");
    sheet->create();
    sheet.reset();
    ASSERT_TRUE(spinUntil([&] { return store->selectedSection() == AppSection::radozu; }));
    EXPECT_EQ(sent("radozu.profiles.add").size(), 1u);
    // Waits for the store's jobs to end, so none is still running when the fixture tears the store
    // down.
    EXPECT_TRUE(spinUntil([&] { return store::QuorAppStore::runningJobs() == 0; }));
}

}  // namespace
}  // namespace quorlex::accounts
