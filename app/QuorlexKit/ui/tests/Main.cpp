// Registers the one QApplication the ui tests share.
#include "TestSupport.hpp"

namespace {
const auto* environment =
    ::testing::AddGlobalTestEnvironment(new quorlex::ui::test::QtEnvironment);
}
