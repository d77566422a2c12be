// The watch's held wait against a holder that answers from a script: one request while the
// marks go on from the last reply, a fresh connection once they do not, and a holder that
// answers a held wait once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/holder_link.hpp"
#include "harness.hpp"

using namespace quord;
namespace hop = quor_protocol::holder_op;
using nlohmann::json;

namespace {

// Accepts connections one after another; on each it reads one request line, writes that
// connection's scripted reply lines, and holds it until the peer closes.
class ScriptedHolder {
  public:
    explicit ScriptedHolder(std::vector<std::vector<json>> script) : script_(std::move(script)) {
        char dir[] = "/tmp/qstream-XXXXXX";
        path_ = std::string(::mkdtemp(dir)) + "/h.sock";
        listener_ = quord_test::listenAt(path_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedHolder() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    const std::string& path() const { return path_; }
    std::vector<json> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        for (const auto& replies : script_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string line;
            char c = 0;
            while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(json::parse(line));
            }
            for (const auto& reply : replies) {
                const std::string text = reply.dump() + "\n";
                (void)::write(fd, text.data(), text.size());
            }
            while (::read(fd, &c, 1) == 1) {
            }
            ::close(fd);
        }
    }

    std::vector<std::vector<json>> script_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<json> requests_;
};

json change(int offset, int pgid, bool repeating) {
    json c = {{"output_offset", offset}, {"screen_epoch", 1}, {"running", true},
              {"changed", true},         {"foreground_pgid", pgid}};
    if (repeating) c["repeating"] = true;
    return {{"ok", true}, {"change", c}};
}

hop::WaitChange waitFrom(std::uint64_t offset, std::uint64_t epoch, int pgid) {
    hop::WaitChange w;
    w.after_offset = offset;
    w.after_epoch = epoch;
    w.after_foreground_pgid = pgid;
    w.timeout_ms = 30000;
    w.with_state = true;
    w.settle_ms = 15;
    return w;
}

}  // namespace

TEST(HolderStream, AsksOnceWhileTheMarksGoOnAndAgainWhenTheyDoNot) {
    ScriptedHolder holder({{change(5, 7, true), change(9, 7, true)}, {change(12, 8, false)}});
    asio::io_context io;
    HolderStream stream(io.get_executor(), holder.path());
    std::vector<std::uint64_t> offsets;
    std::exception_ptr failure;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            const auto limit = std::chrono::milliseconds(5000);
            auto first = co_await stream.next(waitFrom(0, 0, 7), limit);
            offsets.push_back(first.change->output_offset);
            // From the marks of the reply before: the holder answers it unasked.
            auto second = co_await stream.next(waitFrom(5, 1, 7), limit);
            offsets.push_back(second.change->output_offset);
            // Another program in front than the holder watches from: asked again.
            auto third = co_await stream.next(waitFrom(9, 1, 8), limit);
            offsets.push_back(third.change->output_offset);
        },
        [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{5, 9, 12}));
    const auto asked = holder.requests();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["repeat"], true);
    EXPECT_EQ(asked[0]["after_offset"], 0);
    EXPECT_EQ(asked[1]["after_offset"], 9);
    EXPECT_EQ(asked[1]["after_foreground_pgid"], 8);
    // The second holder answered its held wait once, as an older build does.
    EXPECT_TRUE(stream.unsupported());
}
