// Quitting waits for what the user typed: a failed save cancels, work in flight defers the
// quit until it ends (once, however often the user asks), and stuck work is given up on after
// the limit, with one more save.
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "shell/QuitCoordinator.hpp"

namespace quorlex::shell {
namespace {

struct FakeDrafts {
    QObject owner;
    bool saveSucceeds = true;
    bool inFlight = false;
    int saves = 0;
    std::function<void(bool)> pendingDone;
    int finishes = 0;

    QuitParticipant participant() {
        return {&owner, [this] { ++saves; return saveSucceeds; }, [this] { return inFlight; },
                [this](std::function<void(bool)> done) {
                    ++finishes;
                    pendingDone = std::move(done);
                }};
    }
};

struct QuitFixture {
    int quits = 0;
    QuitCoordinator coordinator{[this] { ++quits; }};
};

TEST(QuitCoordinator, TheApplicationsEndRunsItsLastWork) {
    QuitFixture f;
    int flushes = 0;
    f.coordinator.followTermination(*QCoreApplication::instance(), [&flushes] { ++flushes; });
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_EQ(flushes, 1);
}

TEST(QuitCoordinator, WithoutParticipantsQuitsAtOnce) {
    QuitFixture f;
    EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::quitNow);
    EXPECT_EQ(f.quits, 1);
}

TEST(QuitCoordinator, FailedSaveCancelsAndSavedDraftsQuit) {
    QuitFixture f;
    FakeDrafts drafts;
    f.coordinator.addParticipant(drafts.participant());
    drafts.saveSucceeds = false;
    EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::cancel);
    EXPECT_EQ(f.quits, 0);
    drafts.saveSucceeds = true;
    EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::quitNow);
    EXPECT_EQ(f.quits, 1);
    EXPECT_EQ(drafts.saves, 2);
}

// SIGTERM: everyone saves, a failed save does not keep the app running, work in flight still
// gets its time; the menu's Quit keeps its check.
TEST(QuitCoordinator, TerminationSavesWhatItCanAndQuitsEvenWhenASaveFails) {
    QuitFixture f;
    FakeDrafts failing, saving;
    failing.saveSucceeds = false;
    f.coordinator.addParticipant(failing.participant());
    f.coordinator.addParticipant(saving.participant());
    EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::cancel);
    EXPECT_EQ(f.quits, 0);
    f.coordinator.terminate();
    EXPECT_EQ(f.quits, 1);
    EXPECT_EQ(saving.saves, 1) << "saved though the first participant failed";

    QuitFixture busy;
    FakeDrafts typing;
    typing.saveSucceeds = false;
    typing.inFlight = true;
    busy.coordinator.addParticipant(typing.participant());
    busy.coordinator.terminate();
    EXPECT_EQ(busy.quits, 0);
    ASSERT_TRUE(typing.pendingDone);
    typing.pendingDone(false);
    EXPECT_EQ(busy.quits, 1);
}

// A logout leaves no time for work in flight: everyone saves, nothing waits, the app is not
// told to quit (the session manager ends it), and one failed save is reported.
TEST(QuitCoordinator, SessionEndSavesEveryoneAndWaitsForNothing) {
    QuitFixture f;
    FakeDrafts failing, busy;
    failing.saveSucceeds = false;
    busy.inFlight = true;
    f.coordinator.addParticipant(failing.participant());
    f.coordinator.addParticipant(busy.participant());
    EXPECT_FALSE(f.coordinator.saveForSessionEnd());
    EXPECT_EQ(failing.saves, 1);
    EXPECT_EQ(busy.saves, 1);
    EXPECT_EQ(busy.finishes, 0);
    EXPECT_EQ(f.quits, 0);
    failing.saveSucceeds = true;
    EXPECT_TRUE(f.coordinator.saveForSessionEnd());
}

TEST(QuitCoordinator, PendingWorkDefersOnceAndQuitsWhenItEnds) {
    for (const bool secondSaveWorks : {true, false}) {
        QuitFixture f;
        FakeDrafts drafts;
        drafts.inFlight = true;
        f.coordinator.addParticipant(drafts.participant());
        EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::later);
        EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::later);
        EXPECT_EQ(drafts.finishes, 1);
        EXPECT_EQ(f.quits, 0);
        ASSERT_TRUE(drafts.pendingDone);
        drafts.pendingDone(secondSaveWorks);
        EXPECT_EQ(f.quits, secondSaveWorks ? 1 : 0);
        EXPECT_FALSE(f.coordinator.isDeferring());
        // A late second answer changes nothing.
        drafts.pendingDone(true);
        EXPECT_EQ(f.quits, secondSaveWorks ? 1 : 0);
    }
}

TEST(QuitCoordinator, StuckWorkIsGivenUpAfterTheLimit) {
    QuitFixture f;
    FakeDrafts drafts;
    drafts.inFlight = true;
    f.coordinator.setFinishLimit(std::chrono::milliseconds(50));
    f.coordinator.addParticipant(drafts.participant());
    EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::later);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.quits == 1; }, 5000));
    EXPECT_EQ(drafts.saves, 2);
}

TEST(QuitCoordinator, ParticipantGoneWithItsOwner) {
    QuitFixture f;
    auto drafts = std::make_unique<FakeDrafts>();
    drafts->saveSucceeds = false;
    f.coordinator.addParticipant(drafts->participant());
    drafts.reset();
    EXPECT_EQ(f.coordinator.requestQuit(), QuitCoordinator::Answer::quitNow);
}

}  // namespace
}  // namespace quorlex::shell
