// A view's frame read that waits, against a holder that answers from a script: a holder that
// answers the wait with the frame takes one exchange; one that answers with the change alone
// (an older build) or refuses the wait is asked for the frame after it; one that does not
// answer the wait in time is not asked again, and the read fails.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/methods/methods.hpp"
#include "in_process.hpp"
#include "protocol/holder_response.hpp"

namespace quord_test {
namespace {

using nlohmann::json;
namespace qp = quor_protocol;

const std::string kInstance = "0b5a7c3e-1111-4222-8333-944455556666";

// Answers every request line on each connection with what `answer` gives, or nothing.
class ScriptedHolder {
  public:
    using Answer = std::function<std::optional<qp::HolderResponse>(const json&)>;

    ScriptedHolder(const std::string& path, Answer answer) : answer_(std::move(answer)) {
        listener_ = listenAt(path);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedHolder() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::vector<std::string> ops() {
        std::lock_guard lock(mutex_);
        return ops_;
    }

  private:
    void serve() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string line;
            char c = 0;
            while (::read(fd, &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                const json request = json::parse(line);
                line.clear();
                {
                    std::lock_guard lock(mutex_);
                    ops_.push_back(request.value("op", ""));
                }
                if (auto reply = answer_(request)) {
                    const std::string text = qp::encode_holder_response(*reply) + "\n";
                    (void)::write(fd, text.data(), text.size());
                }
            }
            ::close(fd);
        }
    }

    Answer answer_;
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> ops_;
};

qp::HolderResponse frameAt(std::uint64_t offset) {
    qp::HolderSnapshot snap;
    snap.running = true;
    snap.dialog.screen_epoch = 3;
    qp::FrameRange range;
    range.cursor = {kInstance, offset, 1, true};
    range.after = qp::FrameCursor{kInstance, 10, 1, true};
    snap.render = range;
    return qp::HolderResponse::state(std::move(snap));
}

qp::HolderResponse changeAt(std::uint64_t offset) {
    qp::HolderChange change;
    change.output_offset = offset;
    change.screen_epoch = 3;
    change.running = true;
    change.changed = true;
    return qp::HolderResponse::changes(change);
}

struct Outcome {
    std::optional<json> reply;
    std::optional<std::string> error;
    std::chrono::milliseconds took{};
};

// One `session.terminal_frame` read from offset 10, held `waitMs`.
Outcome readFrame(const ScriptedHolder::Answer& answer, std::vector<std::string>& ops,
                  int waitMs = 25) {
    InProcessDaemon daemon;
    const std::string path = daemon.dir.path + "/h.sock";
    ScriptedHolder holder(path, answer);
    auto session = std::make_shared<quord::Session>();
    session->view.id = "s";
    session->socketPath = path;
    daemon.d.sessions.push_back(session);

    quord::TextMethod run = nullptr;
    for (const auto& m : quord::terminalMethods())
        if (m.name == quord::method::session_terminal_frame) run = m.runText;
    Outcome out;
    EXPECT_NE(run, nullptr);
    if (!run) return out;
    const json params = {
        {"id", "s"},
        {"after", {{"instance", kInstance}, {"offset", 10}, {"geometry", 1}, {"verbatim", true}}},
        {"frame_updates", true},
        {"wait_ms", waitMs}};
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(
        daemon.io,
        [&]() -> asio::awaitable<void> {
            try {
                out.reply = json::parse(co_await run(daemon.d, params));
            } catch (const quord::RpcError& e) {
                out.error = e.code();
            }
        },
        asio::detached);
    daemon.io.run_for(std::chrono::seconds(10));
    out.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    for (auto& s : daemon.d.sessions)
        if (s->frameChannel) s->frameChannel->close();
    ops = holder.ops();
    return out;
}

TEST(FrameWait, AHolderThatCannotAnswerWithTheFrameIsAskedForItAfterTheWait) {
    struct Case {
        const char* name;
        std::optional<qp::HolderResponse> toWait;
        std::vector<std::string> ops;
    };
    const Case cases[] = {
        {"the frame in the wait's answer", frameAt(12), {"wait_change"}},
        {"the change alone, as an older holder answers", changeAt(12), {"wait_change", "render"}},
        {"the wait refused",
         qp::HolderResponse::refusal("invalid_request", "unknown field render_after"),
         {"wait_change", "render"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ops;
        const Outcome out = readFrame(
            [&](const json& request) -> std::optional<qp::HolderResponse> {
                if (request.value("op", "") == "wait_change") {
                    EXPECT_EQ(request["render_after"]["offset"], 10);
                    return c.toWait;
                }
                return frameAt(12);
            },
            ops);
        EXPECT_EQ(ops, c.ops);
        ASSERT_TRUE(out.reply) << out.error.value_or("");
        EXPECT_EQ((*out.reply)["frame_range"]["cursor"]["offset"], 12) << out.reply->dump();
    }
}

TEST(FrameWait, AWaitTheHolderLeavesUnansweredFailsTheReadWithoutAnotherAsk) {
    std::vector<std::string> ops;
    const Outcome out = readFrame(
        [](const json&) -> std::optional<qp::HolderResponse> { return std::nullopt; }, ops, 1);
    EXPECT_EQ(ops, (std::vector<std::string>{"wait_change"}));
    EXPECT_FALSE(out.reply);
    EXPECT_EQ(out.error, "holder_unavailable");
    // The hold and the time given to answer it, not a render's own wait on top.
    EXPECT_LT(out.took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quord_test
