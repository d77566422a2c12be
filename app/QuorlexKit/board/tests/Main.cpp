// Registers the one QApplication the board tests share.
#include "ui/tests/TestSupport.hpp"

namespace {
const auto* environment =
    ::testing::AddGlobalTestEnvironment(new quorlex::ui::test::QtEnvironment);
}
