// The tests find the built programs beside themselves and the checkout's files through
// QUOR_SOURCE_DIR, or, started by hand without it, through the build tree's CMake cache.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sys/tests/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using quor_sys::testing::builtProgram;
using quor_sys::testing::sourcePath;

// Sets or clears an environment variable for the scope, then puts back what was there.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* was = ::getenv(name)) before_ = was;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { before_ ? ::setenv(name_, before_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> before_;
};

TEST(TestPaths, TheBuiltProgramsAreBesideTheRunningTest) {
    EXPECT_TRUE(fs::is_regular_file(builtProgram("sys_tests")));
    EXPECT_EQ(fs::path(builtProgram("sys_tests")).parent_path().filename(), "bin");
}

TEST(TestPaths, TheCheckoutIsFoundWithAndWithoutTheVariable) {
    const std::string self = "sys/tests/test_paths_test.cpp";
    {
        ScopedVariable unset("QUOR_SOURCE_DIR", nullptr);
        EXPECT_TRUE(fs::is_regular_file(sourcePath(self))) << sourcePath(self);
    }
    const std::string checkout =
        fs::path(sourcePath(self)).parent_path().parent_path().parent_path();
    ScopedVariable set("QUOR_SOURCE_DIR", checkout.c_str());
    EXPECT_EQ(sourcePath(self), checkout + "/" + self);
    EXPECT_TRUE(fs::is_regular_file(sourcePath(self)));
}

TEST(TestPaths, TheVariableWinsOverTheBuildTreesCheckout) {
    ScopedVariable set("QUOR_SOURCE_DIR", "/elsewhere");
    EXPECT_EQ(sourcePath("a/b"), "/elsewhere/a/b");
}

}  // namespace
