// Shared by the profile view tests: one QApplication for the executable (made before any test
// runs, unless another part of the executable made one), drawn with the Fusion style.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

namespace quorlex::accounts::testing {

class ProfileViewsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        static int argc = 1;
        static char name[] = "accounts_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    void TearDown() override { delete app_; }

  private:
    QApplication* app_ = nullptr;
};

inline const auto* profileViewsEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProfileViewsEnvironment);

}  // namespace quorlex::accounts::testing
