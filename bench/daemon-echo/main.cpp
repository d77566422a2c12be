// Benchmark: keystroke to echo through quord (terminal_input, then terminal_frame until the
// echo shows) beside tmux (send-keys, then capture-pane until it shows); long-poll wake
// latency after a change; state.snapshot time with 50 live sessions.
#include <signal.h>

#include <cstdlib>
#include <iostream>

#include "bench/common/daemon_client.hpp"
#include "bench/common/run_length.hpp"

using namespace quor_bench;

int main(int argc, char** argv) {
    const RunLength length(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    // Becomes 1 when anything in the block throws. The figures are printed at the end of the
    // block, so a failure while measuring prints none of them.
    int rc = 0;
    try {
        BenchDaemon daemon;
        const std::string& sock = daemon.sock;
        const std::string& dir = daemon.dir;

        // Keystroke to echo through the daemon.
        Json s = daemon.spawnShell();
        const std::string id = s["id"];
        // Gives the shell time to print its prompt; output arriving later would move the cursor
        // and pass for the echo of the first key.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Json cursor = call(sock, "session.terminal_frame", {{"id", id}})["frame_range"]["cursor"];
        const int keys = length.pick(200, 10);
        std::vector<double> ours;
        for (int i = 0; i < keys; ++i) {
            // Runs through a to z and starts over: i = 26 types "a" again.
            std::string key(1, static_cast<char>('a' + i % 26));
            if (i % 60 == 59) key = "\x15";  // kill the line now and then
            auto t0 = Clock::now();
            call(sock, "session.terminal_input", {{"id", id}, {"data", key}});
            // Asks again without a pause until the frame cursor differs from the last one seen.
            // Any change of the screen ends the wait, not the letter itself, so the shell must be
            // quiet between keys.
            for (;;) {
                Json f = call(sock, "session.terminal_frame", {{"id", id}, {"after", cursor}});
                Json next = f["frame_range"]["cursor"];
                bool moved = next != cursor;
                cursor = next;
                if (moved) break;
            }
            // The line kill is waited for like any key, so its redraw is not mistaken for the next
            // echo, but it is left out of the samples: 200 keys give 197.
            if (key != "\x15") ours.push_back(ms(Clock::now() - t0));
        }

        // The same through tmux.
        std::vector<double> theirs;
        // A socket of its own keeps this server apart from any tmux the user is running.
        const std::string tsock = dir + "/tmux.sock";
        bool haveTmux = std::system(("tmux -S " + tsock +
                                     " new-session -d -x 120 -y 40 -s bench /bin/sh 2>/dev/null")
                                        .c_str()) == 0;
        if (haveTmux) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Everything typed since the last kill. A single letter could match the prompt or an
            // earlier key, so after a, b and c the search is for "abc". The kill at every sixtieth
            // key keeps this to 59 letters, which leaves room for the prompt in 120 columns.
            std::string typed;
            for (int i = 0; i < keys; ++i) {
                std::string key(1, static_cast<char>('a' + i % 26));
                if (i % 60 == 59) {
                    run("tmux -S " + tsock + " send-keys -t bench C-u");
                    typed.clear();
                    // Time for the cleared line to show before typing goes on; this step is not
                    // timed.
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                typed += key;
                auto t0 = Clock::now();
                run("tmux -S " + tsock + " send-keys -t bench -l " + key);
                // Each look at the pane runs a tmux command, so a sample includes starting at
                // least two processes, one to send and one to capture.
                while (run("tmux -S " + tsock + " capture-pane -p -t bench").find(typed) ==
                       std::string::npos) {
                }
                theirs.push_back(ms(Clock::now() - t0));
            }
        }

        // Long-poll wake latency after a change.
        std::vector<double> wakes;
        for (int i = 0; i < length.pick(20, 3); ++i) {
            // Taken fresh each round, so the poll starts from the current state and has to wait
            // for the notification posted below.
            std::string after =
                call(sock, "state.snapshot", {{"workspace_updates", true}})["cursor"];
            Clock::time_point woke;
            // The poll blocks its caller, so it needs a thread of its own while this one makes the
            // change.
            std::thread poll([&] {
                call(sock, "state.snapshot",
                     {{"workspace_updates", true}, {"after", after}, {"wait_ms", 5000}});
                woke = Clock::now();
            });
            // Lets the poll reach the daemon first; a post that came before it would be answered
            // at once and measure no wake.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // The clock starts before the post, so the sample includes the time the request takes
            // to reach the daemon.
            auto t0 = Clock::now();
            call(sock, "notification.post", {{"title", "wake " + std::to_string(i)}});
            // Must come before woke is read: joining the thread makes its write visible here
            // without a lock.
            poll.join();
            wakes.push_back(ms(woke - t0));
        }

        // state.snapshot with 50 live sessions.
        for (int i = 1; i < length.pick(50, 3); ++i) daemon.spawnShell();
        // The loop above starts at 1 because the shell of the echo part counts as the first
        // session: 1 + 49 make 50. The pause lets the new shells finish starting, so that work
        // does not fall into the samples.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<double> snaps;
        for (int i = 0; i < length.pick(30, 3); ++i) {
            auto t0 = Clock::now();
            call(sock, "state.snapshot");
            snaps.push_back(ms(Clock::now() - t0));
        }

        std::printf("daemon_echo_p50: %.3f ms\n", percentile(ours, 0.5));
        std::printf("daemon_echo_p99: %.3f ms\n", percentile(ours, 0.99));
        if (haveTmux) {
            std::printf("tmux_echo_p50: %.3f ms\n", percentile(theirs, 0.5));
            std::printf("tmux_echo_p99: %.3f ms\n", percentile(theirs, 0.99));
            // The session was created detached, so its server would outlive this program if it
            // were not ended here.
            run("tmux -S " + tsock + " kill-server");
        } else {
            std::printf("tmux_echo_p50: unavailable\n");
        }
        std::printf("long_poll_wake_p50: %.3f ms\n", percentile(wakes, 0.5));
        std::printf("long_poll_wake_max: %.3f ms\n", percentile(wakes, 1.0));
        std::printf("state_snapshot_50_sessions_p50: %.3f ms\n", percentile(snaps, 0.5));
    } catch (const std::exception& e) {
        std::cerr << "bench-daemon-echo: " << e.what() << "\n";
        rc = 1;
    }
    return rc;
}
