// The profile views in the main window on the sample workspace: the header's usage meters
// follow the store, and the add-profile and profile diagnostics sheets open by their names.
#include <QDialog>
#include <gtest/gtest.h>

#include "DemoWindow.hpp"
#include "accounts/AddProfileSheet.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "accounts/ProfileDiagnosticsSheet.hpp"
#include "shell/RootWindow.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::shell {
namespace {

using agents::testing::spinUntil;

TEST(ProfileViewsInWindow, TheHeaderShowsTheMetersAndTheSheetsOpenByName) {
    QuitCoordinator quit([] {});
    testing::DemoWindow demo(quit);
    RootWindow* root = demo.window->root();
    auto* bar = root->findChild<accounts::ProfileCapacityBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(demo.store().router().profileMeters().empty());
    EXPECT_EQ(bar->entries(), demo.store().router().profileMeters());
    EXPECT_FALSE(bar->isHidden());

    const auto opens = [&](const char* name, auto isExpected) {
        SCOPED_TRACE(name);
        demo.model->setActiveSheet(QString::fromUtf8(name));
        ASSERT_TRUE(spinUntil([&] { return root->presentedSheet() != nullptr; }));
        EXPECT_TRUE(isExpected(root->presentedSheet()));
        demo.model->setActiveSheet(std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return root->presentedSheet() == nullptr; }));
    };
    opens("addProfile",
          [](QDialog* d) { return qobject_cast<accounts::AddProfileSheet*>(d) != nullptr; });
    opens("profileDiagnostics", [](QDialog* d) {
        return qobject_cast<accounts::ProfileDiagnosticsSheet*>(d) != nullptr;
    });
}

}  // namespace
}  // namespace quorlex::shell
