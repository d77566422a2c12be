/*
 * Gives the demo's board its claim replies and its running agent. One function writes a claim
 * message into a task's thread, and the engine's constructor calls it once, after sessions and
 * threads are in place. The other derives the working session's reports from elapsed time alone;
 * the engine applies it to a new copy of the state for each snapshot, so nothing has to be stored
 * between reads.
 */
#include "demo/DemoBoardWork.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "demo/DemoEngineSupport.hpp"

namespace quorlex::demo {

namespace {

constexpr std::string_view workingSession = "term_02";
constexpr std::int64_t reportEvery = 6;  // seconds between two of the agent's messages

constexpr std::array<std::string_view, 6> reports{
    "Read the chapter table layout: offsets are **u32 little-endian**, one per spine item.",
    "Replaced the `Vec<u8>` copy with a borrowed slice; the parser no longer allocates per "
    "chapter.",
    "Cold open of the 50 MB archive: **412 ms \u2192 96 ms** on the benchmark machine.",
    "Added a fuzz case for truncated tables; it found an off-by-one in the last entry, now "
    "fixed.",
    "Benchmarks are green: `cargo bench chapter_table` shows 4.3\u00D7 over the old parser.",
    "Opening the pull request with the numbers and the new fuzz corpus.",
};

}  // namespace

void addDemoClaimReplies(ThreadReplies& replies, const StateSnapshot& state) {
    for (const auto& task : state.board.tasks) {
        // An unclaimed or half-claimed task gets no reply, and the dereferences below rely on this
        // check.
        if (!task.sessionId || !task.claimEpoch || !task.claimedBy) continue;
        const auto session = detail::indexById(state.sessions, *task.sessionId);
        if (!session) continue;
        BoardMessageDetail reply;
        reply.id = "m_claim_" + task.id;
        reply.channel = task.channel;
        reply.author = *task.claimedBy;
        reply.text = "Claimed (epoch " + std::to_string(*task.claimEpoch) + ") -> session `" +
                     *task.sessionId + "` (" + state.sessions[*session].deviceLabel + ")";
        reply.createdAt = std::to_string(state.sessions[*session].startedAt + 20);
        auto& thread = replies[task.id];
        // The claim goes in front of the replies already in the thread, because it came before any
        // discussion of the work.
        thread.insert(thread.begin(), std::move(reply));
    }
}

// Appends without looking for reports added earlier, so a second call on the same state would
// repeat them.
void advanceDemoTaskWork(StateSnapshot& state, std::int64_t now, std::int64_t elapsed) {
    const auto index = detail::indexById(state.sessions, workingSession);
    // A clock set back makes elapsed negative, and the cast to size_t below would turn that into a
    // huge count.
    if (!index || elapsed < 0) return;
    SessionSnapshot& s = state.sessions[*index];
    // Nothing new before the first report is due, so a demo read at once is the fixture.
    const auto count =
        std::min<std::size_t>(reports.size(), static_cast<std::size_t>(elapsed / reportEvery));
    // Integer division counts only full intervals: 5 seconds give 0 reports, 13 give 2, and from
    // 36 on the count stays at 6.
    if (count == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        // Times are counted from the start, not from now, so they stay put between reads: with now
        // 1013 and elapsed 13 the reports carry 1006 and 1012.
        const std::int64_t at = now - elapsed + static_cast<std::int64_t>(i + 1) * reportEvery;
        s.turns.push_back(detail::turn("t_work_" + std::to_string(i + 1),
                                       detail::lastTurnNumber(s) + 1, at, "assistant",
                                       std::string(reports[i])));
    }
    // Two reports of six give about 33.3 percent and the text "2/6 steps".
    s.progress = SessionProgress{100.0 * static_cast<double>(count) / static_cast<double>(reports.size()),
                                 std::to_string(count) + "/" + std::to_string(reports.size()) +
                                     " steps"};
}

}  // namespace quorlex::demo
