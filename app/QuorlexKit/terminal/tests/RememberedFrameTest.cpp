// Coming back to a session paints the frame the view painted last, kept by the store, over
// the session list's copy of the session (which has its lines and nothing else of the frame).
// A real holder plays output that set a pen or margins before more than the holder keeps; the
// view built again must show what one emulator fed every byte shows, cell by cell with looks,
// and go on writing in the state the lost start set.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <optional>

#include "holder/tests/holder_harness.hpp"
#include "model/TerminalFrameStream.hpp"
#include "protocol/holder_response.hpp"
#include "store/TerminalAttachFrames.hpp"
#include "term/tests/ScreenCompare.hpp"
#include "terminal/TerminalFramePainter.hpp"
#include "terminal/tests/HolderFrames.hpp"

namespace quorlex::terminal {
namespace {

using holder_test::json;

class Engine : public PaintTarget {
  public:
    Engine() : engine_(term::TerminalOptions{}) {}
    term::Terminal& engine() override { return engine_; }
    void resetEngine() override { engine_.reset(); }
    void feedEngine(std::string_view bytes) override { engine_.feed(bytes); }

    // Paints as the live terminal does: frames that show nothing new are skipped.
    void paint(const SessionSnapshot& frame) {
        if (const auto toPaint = admitFrame(painted_, frame))
            paintFrame(*this, painted_.memory, *toPaint);
    }

  private:
    term::Terminal engine_;
    PaintedFrames painted_;
};

// A frame as the session list also dates it.
SessionSnapshot listedFrame(const json& reply) {
    SessionSnapshot s = testing::frameOf(reply);
    s.lastOutputAt = 1;
    return s;
}

// A holder on an 80x24 terminal whose program writes the next of `pieces` each time it reads
// byte 01.
class Holder {
  public:
    explicit Holder(const std::vector<std::string>& pieces) {
        std::vector<std::string> script = {"raw", "touch " + (run_.dir() / "raw").string()};
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto file = run_.dir() / ("piece" + std::to_string(i));
            std::ofstream(file, std::ios::binary) << "---\n" << pieces[i];
            script.push_back("read-until 01");
            script.push_back("replay " + file.string());
        }
        script.push_back("sleep 60000");
        run_.agent(script);
        run_.start();
    }
    ~Holder() {
        if (client_) client_->request({{"op", "shutdown_holder"}});
    }
    bool ready() {
        if (!run_.ready() ||
            !holder_test::eventually([&] { return std::filesystem::exists(run_.dir() / "raw"); }))
            return false;
        client_.emplace(run_.socket_path());
        return true;
    }
    std::string diagnostics() const { return run_.stderr_text(); }
    void next() { client_->request({{"op", "write"}, {"bytes", std::vector<std::uint8_t>{1}}}); }
    // Frames through `stream` until the holder has written `end` bytes; the last one.
    std::optional<SessionSnapshot> follow(TerminalFrameStream& stream, std::size_t end) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            json req = {{"op", "render"}};
            if (const auto after = stream.cursor()) req["after"] = after->toJson();
            try {
                SessionSnapshot frame = stream.apply(listedFrame(client_->request(req)));
                if (frame.frameRange->cursor.offset >= end) return frame;
            } catch (const TerminalFrameStreamBreak&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

  private:
    holder_test::HolderRun run_;
    std::optional<holder_test::Client> client_;
};

std::string differences(const term::Terminal& want, const term::Terminal& shown) {
    const auto found = term::testing::screenDifferences(want, shown);
    if (found.empty()) return {};
    return term::testing::joined(found) + "wanted:\n" + term::testing::screenText(want) +
           "shown:\n" + term::testing::screenText(shown);
}

TEST(RememberedFrame, AViewBackAtASessionWhoseTailLostItsStartShowsTheStraightFeed) {
    struct Case {
        const char* name;
        std::string setup;
        std::function<std::string(int)> line;
        // Written after the view came back, in the state the setup left.
        std::string more;
    };
    const Case cases[] = {
        {"pen", "\x1b[1;4;38;5;208;48;2;0;40;80m",
         [](int i) { return "counter " + std::to_string(i) + "\r\n"; }, "more in the old pen"},
        {"scroll region", "\x1b[H\x1b[2J\x1b[36mheader\x1b[24;1Hfooter\x1b[2;23r\x1b[23;1H",
         [](int i) { return "line " + std::to_string(i) + "\r\n"; },
         "scrolls\r\ninside\r\nthe region"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string history = c.setup;
        for (int i = 0; history.size() < 70000;) history += c.line(i++);
        Holder holder({history, c.more});
        ASSERT_TRUE(holder.ready()) << holder.diagnostics();

        // The first view paints the session, and the store keeps what it painted.
        holder.next();
        TerminalFrameStream first;
        const auto painted = holder.follow(first, history.size());
        ASSERT_TRUE(painted);
        ASSERT_LT(painted->ptyTail.size(), history.size()) << "the tail still has its start";
        ASSERT_FALSE(painted->tailState.empty());
        const auto owner = store::TerminalAttachOwner::of(*painted, nullptr, 0);
        store::TerminalAttachFrames frames;
        frames.remember(*painted, owner, {80, 24});

        // The view built again paints the remembered frame over the session list's copy.
        SessionSnapshot listed = *painted;
        listed.ptyTail.clear();
        listed.screenStyles.clear();
        listed.tailState.clear();
        listed.frameRange.reset();
        const auto remembered = frames.frame(listed, owner, {80, 24});
        ASSERT_TRUE(remembered);
        Engine back;
        back.paint(*remembered);
        term::Terminal straight{term::TerminalOptions{}};
        straight.feed(history);
        EXPECT_EQ(differences(straight, back.engine()), "");

        // Its own polling then starts afresh and goes on from the painted frame.
        TerminalFrameStream polled;
        const auto again = holder.follow(polled, history.size());
        ASSERT_TRUE(again);
        back.paint(*again);
        holder.next();
        const auto later = holder.follow(polled, history.size() + c.more.size());
        ASSERT_TRUE(later);
        back.paint(*later);
        straight.feed(c.more);
        EXPECT_EQ(differences(straight, back.engine()), "");
    }
}

}  // namespace
}  // namespace quorlex::terminal
