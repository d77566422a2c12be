// Screens recorded from the real agent programs, replayed by the test agent in a real holder:
// the snapshot's dialog over the socket is the one the recording expects.
#include <gtest/gtest.h>

#include "holder_harness.hpp"
#include "sys/tests/test_paths.hpp"

using namespace holder_test;

namespace {

struct Recorded {
    std::string file;
    std::string kind;
    int cols = 0, rows = 0;
};

json expected_dialog(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && line != "---") {
        if (line.starts_with("expect: ")) return json::parse(line.substr(8));
    }
    return json();
}

}  // namespace

TEST(RecordedScreens, HolderReportsTheDialogOfEachRecording) {
    const fs::path dir = fs::path(quor_sys::testing::sourcePath("vt/tests/fixtures/recorded"));
    const Recorded cases[] = {
        {"claude-120x40-folder_trust.rec", "claude", 120, 40},
        {"claude-80x24-permission_bash.rec", "claude", 80, 24},
        {"claude-80x24-auto_wait.rec", "claude", 80, 24},
        {"claude-120x40-default_mode_question.rec", "claude", 120, 40},
        {"codex-80x24-folder_trust.rec", "codex", 80, 24},
        {"codex-120x40-composer.rec", "codex", 120, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        json want = expected_dialog(dir / c.file);
        ASSERT_TRUE(want.is_object());
        HolderRun h;
        h.spec()["cols"] = c.cols;
        h.spec()["rows"] = c.rows;
        h.agent({"raw", "replay " + (dir / c.file).string(), "sleep 30000"}, c.kind);
        h.start();
        ASSERT_TRUE(h.ready()) << h.stderr_text();
        Client client(h.socket_path());
        json dialog;
        bool matched = eventually([&] {
            dialog = inspect(client)["snapshot"]["dialog"];
            want["screen_epoch"] = dialog.value("screen_epoch", 0);
            return dialog == want;
        });
        EXPECT_TRUE(matched) << dialog.dump() << " wanted " << want.dump();
        client.request({{"op", "shutdown_holder"}});
        EXPECT_EQ(h.wait_exit(), 0);
    }
}
