// The live conversation's wake-ups: at once and then on the interval, on writes to the wake
// file, and any number of them between two reads taken as one.
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "conversation/ConversationFileWakeup.hpp"

namespace quorlex::conversation {
namespace {

using namespace std::chrono_literals;

// Runs once with no path and once with a path that does not exist: neither gives a file to watch,
// so the 40 ms interval alone must keep the wake-ups coming.
TEST(ConversationFileWakeup, WakesAtOnceThenOnTheIntervalWithoutAFile) {
    for (const std::optional<QString>& file : {std::optional<QString>(), std::optional<QString>("/nonexistent/wake")}) {
        ConversationFileWakeup wakeup(file, 40ms);
        EXPECT_FALSE(wakeup.watchesFile());
        QSignalSpy woke(&wakeup, &ConversationFileWakeup::woke);
        ASSERT_TRUE(woke.wait(1000));
        EXPECT_TRUE(wakeup.take());
        EXPECT_FALSE(wakeup.take()) << "taken once";
        ASSERT_TRUE(woke.wait(1000)) << "the interval wakes again";
        EXPECT_TRUE(wakeup.take());
    }
}

TEST(ConversationFileWakeup, WritesToTheFileWakeAndPileUpAsOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath("wake");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With an hour's interval the timer cannot fire during the test, so every wake-up after the
    // first must come from the file.
    ConversationFileWakeup wakeup(path, 1h);
    ASSERT_TRUE(wakeup.watchesFile());
    QSignalSpy woke(&wakeup, &ConversationFileWakeup::woke);
    ASSERT_TRUE(woke.wait(1000)) << "the first wake-up comes at once";
    ASSERT_TRUE(wakeup.take());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("one\n");
        f.flush();
    }
    ASSERT_TRUE(woke.wait(2000)) << "a write wakes the owner";
    // Nothing calls take() after the wake-up for "one", so it is still pending while these three
    // appends arrive; each QFile flushes and closes as its iteration ends.
    for (int i = 0; i < 3; ++i) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("more\n");
    }
    // Runs the event loop so that late file notifications are counted: the total stays 2, the
    // first wake-up plus the one for "one".
    QTest::qWait(200);
    EXPECT_EQ(woke.count(), 2) << "writes before the owner read count as the one pending";
    EXPECT_TRUE(wakeup.take());
    EXPECT_FALSE(wakeup.pending());
}

TEST(ConversationFileWakeup, DroppingTheSourceEndsItsWakeups) {
    auto wakeup = std::make_unique<ConversationFileWakeup>(std::nullopt, 20ms);
    QSignalSpy destroyed(wakeup.get(), &QObject::destroyed);
    int woke = 0;
    QObject::connect(wakeup.get(), &ConversationFileWakeup::woke, [&] { ++woke; });
    // The event loop has not run since construction, so even the immediate first wake-up must be
    // dropped; the 100 ms wait then covers about five intervals.
    wakeup.reset();
    EXPECT_EQ(destroyed.count(), 1);
    QTest::qWait(100);
    EXPECT_EQ(woke, 0);
}

}  // namespace
}  // namespace quorlex::conversation
