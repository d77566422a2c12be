// The holder's program entry and launch sequence: descriptors, spec, managed gate, socket,
// agent, metadata, threads, accept loop and the drain at the end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "holder/managed_gate.hpp"

namespace quor_holder {

// The usage line: on standard error when no launch file is named, on standard output for
// --help.
inline constexpr const char* kUsage = "Usage: quor-holder --spec <spec.json>\n";

// The last "--spec <path>" pair of the arguments after the program name.
std::optional<std::string> scan_spec_path(const std::vector<std::string>& args);

// Closes every inherited descriptor above 2; returns the failure message, if any, and
// sets `fatal_status` when the failure has a fixed exit status.
std::optional<std::string> close_inherited_descriptors();

// How long an agent that ignores SIGTERM gets before it is killed.
inline constexpr int kKillGraceMs = 2000;

// Threads that serve connections, besides the main thread's accept loop.
inline constexpr size_t kConnectionThreads = 2;

// The whole program; returns the process's exit status.
int holder_main(int argc, char** argv, ManagedGate& gate);

}  // namespace quor_holder
