// Render frames of the real holder: a frame ends before a character the program has not
// finished, a cursor continues across a resize with the grids saying where the new one began,
// and the tail is the program's bytes while the lines mask its secrets.
#include <gtest/gtest.h>

#include "holder/tests/holder_harness.hpp"

using namespace holder_test;

namespace {

json render(Client& c, const json& after = nullptr) {
    json req = {{"op", "render"}};
    if (!after.is_null()) req["after"] = after;
    return c.request(req)["snapshot"];
}

void next_step(Client& c) {
    c.request({{"op", "write"}, {"bytes", std::vector<uint8_t>{1}}});
}

}  // namespace

TEST(RenderFrames, EndOnWholeCharactersAndContinueAcrossResizes) {
    HolderRun h;
    h.agent({"raw", "print ab\\xe2\\x82", "read-until 01", "print \\xac", "read-until 01",
             "print \\e[1mtoken sk-ant-abcdefghijk\\e[0m\\r\\n", "sleep 30000"});
    h.start();
    ASSERT_TRUE(h.ready()) << h.stderr_text();
    Client c(h.socket_path());

    json first;
    ASSERT_TRUE(eventually([&] {
        first = render(c);
        return first["pty_tail"] == "ab";
    })) << first.dump();
    // Four bytes written, two of them an unfinished euro sign: the frame ends after "ab".
    EXPECT_EQ(first["render"]["cursor"]["offset"], 2);
    EXPECT_TRUE(first["render"]["cursor"]["verbatim"]);
    EXPECT_EQ(first["render"]["grids"], json::parse(R"([{"offset":0,"cols":80,"rows":24}])"));

    next_step(c);
    json whole;
    ASSERT_TRUE(eventually([&] {
        whole = render(c, first["render"]["cursor"]);
        return whole["pty_tail"] != "";
    }));
    EXPECT_EQ(whole["pty_tail"], "\u20AC");
    EXPECT_EQ(whole["render"]["after"], first["render"]["cursor"]);
    EXPECT_EQ(whole["render"]["cursor"]["offset"], 5);

    EXPECT_EQ(c.request({{"op", "resize"}, {"cols", 100}, {"rows", 30}})["ok"], true);
    const json resized = render(c, whole["render"]["cursor"]);
    EXPECT_EQ(resized["render"]["after"], whole["render"]["cursor"]);
    EXPECT_EQ(resized["render"]["cursor"]["geometry"], 1);
    EXPECT_EQ(resized["pty_tail"], "");
    EXPECT_EQ(resized["render"]["retained"], 5);
    EXPECT_EQ(resized["render"]["grids"], json::parse(R"([{"offset":0,"cols":80,"rows":24},)"
                                                      R"({"offset":5,"cols":100,"rows":30}])"));

    next_step(c);
    json secret;
    ASSERT_TRUE(eventually([&] {
        secret = render(c);
        return secret["pty_tail"].get<std::string>().find("token") != std::string::npos;
    }));
    EXPECT_EQ(secret["pty_tail"], "ab\u20AC\x1b[1mtoken sk-ant-abcdefghijk\x1b[0m\r\n");
    EXPECT_TRUE(secret["render"]["cursor"]["verbatim"]);
    EXPECT_EQ(secret["screen_lines"], json::parse(R"(["ab\u20ACtoken [REDACTED]"])"));

    c.request({{"op", "shutdown_holder"}});
    EXPECT_EQ(h.wait_exit(), 0);
}
