#include <gtest/gtest.h>

#include <optional>

#include "ui/EventLoop.hpp"

namespace {

std::optional<QByteArray> noGlib() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) return std::nullopt;
    return qgetenv("QT_NO_GLIB");
}

// The choice is there while the application object starts and gone once it exists, so the
// daemon, the shells and the browser the app starts inherit none of it; a value the user
// set, empty or not, is left alone throughout.
TEST(QtEventLoopChoice, HoldsOnlyWhileTheApplicationStartsAndKeepsTheUsersOwn) {
    const std::optional<QByteArray> before = noGlib();
    const std::optional<QByteArray> cases[] = {std::nullopt, QByteArray(), QByteArray("0")};
    for (const auto& users : cases) {
        if (users)
            qputenv("QT_NO_GLIB", *users);
        else
            qunsetenv("QT_NO_GLIB");
        quorlex::ui::QtEventLoopChoice choice;
        EXPECT_EQ(noGlib(), users.value_or("1"));
        choice.madeApplication();
        EXPECT_EQ(noGlib(), users);
        choice.madeApplication();
        EXPECT_EQ(noGlib(), users);
    }
    if (before)
        qputenv("QT_NO_GLIB", *before);
    else
        qunsetenv("QT_NO_GLIB");
}

}  // namespace
