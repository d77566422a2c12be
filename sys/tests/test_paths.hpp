// Where the tests and the benchmarks of every folder find the programs they start and the files
// they read, at run time: a tree's programs all sit in its bin/, beside the running executable,
// and the checkout is QUOR_SOURCE_DIR, which CTest sets for every test. Nothing of this is
// compiled in, so the objects of a clone at another path are the same and ccache reuses them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quor_sys::testing {

// The folder of the running executable: the build tree's bin/.
inline std::string programFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot read /proc/self/exe: " + ec.message());
    return self.parent_path().string();
}

// A program of this build tree, by its name ("quord", "quor-holder").
inline std::string builtProgram(std::string_view name) {
    return programFolder() + "/" + std::string(name);
}

// The build tree itself, the folder above bin/: room for large scratch files and screenshots.
inline std::string buildFolder() {
    return std::filesystem::path(programFolder()).parent_path().string();
}

namespace detail {

// The checkout a build tree was configured from, as its CMake cache records it; for a test
// executable started by hand rather than by CTest.
inline std::string configuredSource(const std::string& buildFolder) {
    constexpr std::string_view key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::ifstream cache(buildFolder + "/CMakeCache.txt");
    for (std::string line; std::getline(cache, line);)
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return {};
}

}  // namespace detail

// A file or folder of the checkout, by its path inside it ("daemon/tests/fakes").
inline std::string sourcePath(std::string_view inside) {
    const char* set = std::getenv("QUOR_SOURCE_DIR");
    std::string root = set && *set ? set : detail::configuredSource(buildFolder());
    if (root.empty())
        throw std::runtime_error(
            "QUOR_SOURCE_DIR is not set: name the checkout there, or run the tests with ctest");
    return root + "/" + std::string(inside);
}

}  // namespace quor_sys::testing
