// Times what the app does with a long-poll reply that changes one session of a 200-session
// workspace (read the reply, merge it into the held version) beside a whole decode of the
// snapshot, in the same run, and prints both and their ratio.
#include <cstdio>
#include <string>

#include "bench/common/run_length.hpp"
#include "bench/corpora/workspace_corpus.hpp"
#include "client/WorkspaceVersion.hpp"
#include "model/WorkspaceUpdate.hpp"

using bench_corpora::medianMs;
using bench_corpora::sessionJson;
using bench_corpora::workspaceJson;
using quorlex::Json;
using quorlex::WorkspaceUpdate;

int main(int argc, char** argv) {
    const quor_bench::RunLength length(argc, argv);
    const char* base = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const char* next = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    const Json workspace = workspaceJson(200);
    const std::string fullText = workspace.dump();
    const std::string completeReply = Json{{"cursor", base}, {"full", workspace}}.dump();

    Json changed = sessionJson(7);
    changed["state"] = "needs_permission";
    changed["screen_epoch"] = 99999;
    // Two fields of session 7 differ, but the reply carries its whole record; `base` repeats the
    // cursor of the complete reply it builds on.
    const std::string changeReply =
        Json{{"cursor", next},
             {"base", base},
             {"changes", {{"rows", Json::array({{{"index", 7}, {"session", changed}}})}}}}
            .dump();

    // The first version has nothing to build on, hence the null; `held` then serves as the base of
    // every merge below.
    const auto held = quorlex::client::applyWorkspaceUpdate(
        WorkspaceUpdate::fromJson(Json::parse(completeReply)), nullptr);
    const auto merged = quorlex::client::applyWorkspaceUpdate(
        WorkspaceUpdate::fromJson(Json::parse(changeReply)), &held);
    // The sizes are tested first, so the indexing after them stays in range. Row 7 must show the
    // new state and its neighbour 8 must equal the held one.
    if (held.snapshot.sessions.size() != 200 || merged.snapshot.sessions.size() != 200 ||
        merged.snapshot.sessions[7].state != quorlex::AgentState::needs_permission ||
        !(merged.snapshot.sessions[8] == held.snapshot.sessions[8])) {
        std::fprintf(stderr, "merge lost or misplaced data\n");
        return 1;
    }

    // Summing the results keeps the timed work from being optimized away; the exit code reads the
    // sum.
    std::size_t sink = 0;
    // Parsing counts as part of the work on both sides. Each run merges into the same `held`, so
    // no run builds on the one before.
    const auto merge = [&] {
        const auto version = quorlex::client::applyWorkspaceUpdate(
            WorkspaceUpdate::fromJson(Json::parse(changeReply)), &held);
        sink += version.snapshot.sessions.size();
    };
    const auto decode = [&] {
        sink += quorlex::StateSnapshot::fromJson(Json::parse(fullText)).sessions.size();
    };

    for (int i = 0; i < length.pick(3, 1); ++i) {
        merge();
        decode();
    }
    const int rounds = length.pick(31, 3);
    double mergeBest = 1e9, decodeBest = 1e9;
    // Taking turns lets a slow spell of the machine fall on both sides, and the lowest median is
    // the least disturbed one.
    for (int i = 0; i < length.pick(5, 1); ++i) {
        mergeBest = std::min(mergeBest, medianMs(rounds, merge));
        decodeBest = std::min(decodeBest, medianMs(rounds, decode));
    }
    std::printf("change_reply_bytes: %zu bytes\n", changeReply.size());
    std::printf("snapshot_bytes: %zu bytes\n", fullText.size());
    std::printf("merge_one_session: %.3f ms\n", mergeBest);
    std::printf("full_decode: %.3f ms\n", decodeBest);
    // A merge of 0.05 ms beside a decode of 2 ms prints 2.50 %.
    std::printf("merge_share_of_decode: %.2f %%\n", 100.0 * mergeBest / decodeBest);
    return sink == 0 ? 1 : 0;
}
