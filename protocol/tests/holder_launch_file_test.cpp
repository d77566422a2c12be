// The holder launch file reader: defaults, enumerations, env order, and the refusal texts.
#include <gtest/gtest.h>

#include <regex>

#include "protocol/holder_launch_file.hpp"

using namespace quor_protocol;

namespace {

const std::string kRequired =
    R"("session_id":"s","title":"t","cwd":"/w","kind":"shell","argv":["/bin/sh"],)"
    R"("holders_dir":"/h","socket_path":"/h/s.sock","metadata_path":"/h/s.json")";

std::string launch_with(const std::string& extra) {
    return "{" + kRequired + (extra.empty() ? "" : "," + extra) + "}";
}

HolderLaunchFile read_ok(const std::string& text) {
    auto r = parse_launch_file(text);
    EXPECT_TRUE(r.launch.has_value()) << text << " -> " << r.error;
    return r.launch.value_or(HolderLaunchFile{});
}

std::string without_position(const std::string& message) {
    static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
    EXPECT_TRUE(std::regex_search(message, suffix)) << message;
    return std::regex_replace(message, suffix, "");
}

}  // namespace

TEST(HolderLaunchFile, RequiredOnlyTakesDefaultsAndNullsAreTheSame) {
    auto a = read_ok(launch_with(""));
    EXPECT_FALSE(a.headless);
    EXPECT_EQ(a.cols, 120);
    EXPECT_EQ(a.rows, 40);
    EXPECT_TRUE(a.env.empty());
    EXPECT_FALSE(a.paired_session_id || a.project || a.workspace || a.provider || a.model ||
                 a.effort || a.profile_id || a.legacy_work_profile);
    auto b = read_ok(launch_with(
        R"("paired_session_id":null,"project":null,"workspace":null,"provider":null,"model":null,)"
        R"("effort":null,"profile_id":null,"legacy_work_profile":null)"));
    EXPECT_EQ(to_json(a).dump(), to_json(b).dump());
}

TEST(HolderLaunchFile, ReadsEveryMember) {
    auto s = read_ok(launch_with(
        R"("headless":true,"project":"p","effort":"high","env":{"B":"2","A":"1","A":"3","a":"x"},)"
        R"("cols":0,"rows":1000,"unknown":[[[{}]]],"Kind":5)"));
    EXPECT_TRUE(s.headless);
    EXPECT_EQ(s.kind, SessionKind::shell);
    EXPECT_EQ(s.effort, EffortLevel::high);
    std::vector<std::pair<std::string, std::string>> env(s.env.begin(), s.env.end());
    EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{
                       {"A", "3"}, {"B", "2"}, {"a", "x"}}));
    EXPECT_EQ(s.cols, 0);
    EXPECT_EQ(s.rows, 1000);
    auto codex =
        read_ok(R"({"kind":{"codex":null},)" + kRequired.substr(0, kRequired.find("\"kind\"")) +
                kRequired.substr(kRequired.find("\"argv\"")) + "}");
    EXPECT_EQ(codex.kind, SessionKind::codex);
    EXPECT_TRUE(read_ok(launch_with("").substr(0)).argv.size() == 1);
}

TEST(HolderLaunchFile, RefusalTexts) {
    auto replace = [](const std::string& member, const std::string& value) {
        std::string req = kRequired;
        std::regex re("\"" + member + "\":(\"[^\"]*\"|\\[[^\\]]*\\])");
        return "{" + std::regex_replace(req, re, "\"" + member + "\":" + value) + "}";
    };
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"{}", "missing field `session_id`"},
        {"", "EOF while parsing a value"},
        {"  \n ", "EOF while parsing a value"},
        {"null", "invalid type: null, expected struct HolderLaunchSpec"},
        {"\"x\"", "invalid type: string \"x\", expected struct HolderLaunchSpec"},
        {"\xEF\xBB\xBF{}", "expected value"},
        {"{" + kRequired.substr(0, kRequired.find("\"kind\"")) +
             kRequired.substr(kRequired.find("\"argv\"")) + ",\"Kind\":\"shell\"}",
         "missing field `kind`"},
        {replace("kind", "\"Claude\""),
         "unknown variant `Claude`, expected one of `claude`, `codex`, `shell`"},
        {replace("kind", "\"bash\""),
         "unknown variant `bash`, expected one of `claude`, `codex`, `shell`"},
        {replace("kind", "null"), "expected value"},
        {launch_with(R"("effort":"xhigh")"),
         "unknown variant `xhigh`, expected one of `low`, `medium`, `high`, `max`"},
        {launch_with(R"("cols":70000)"), "invalid value: integer `70000`, expected u16"},
        {launch_with(R"("cols":-1)"), "invalid value: integer `-1`, expected u16"},
        {launch_with(R"("cols":120.0)"), "invalid type: floating point `120.0`, expected u16"},
        {launch_with(R"("cols":null)"), "invalid type: null, expected u16"},
        {launch_with(R"("headless":null)"), "invalid type: null, expected a boolean"},
        {launch_with(R"("headless":"true")"), "invalid type: string \"true\", expected a boolean"},
        {launch_with(R"("env":null)"), "invalid type: null, expected a map"},
        {launch_with(R"("env":{"A":1})"), "invalid type: integer `1`, expected a string"},
        {launch_with(R"("session_id":"s")"), "duplicate field `session_id`"},
        {launch_with(R"("x":[1,2)"), "expected `,` or `]`"},
        {launch_with("") + " {}", "trailing characters"},
        {launch_with(R"("legacy_work_profile":5)"),
         "invalid type: integer `5`, expected struct StoredProfileEntry"},
        {replace("argv", "\"sh\""), "invalid type: string \"sh\", expected a sequence"},
    };
    for (const auto& c : cases) {
        auto r = parse_launch_file(c.text);
        ASSERT_FALSE(r.launch.has_value()) << c.text;
        EXPECT_EQ(without_position(r.error), c.message) << c.text;
    }
}

TEST(HolderLaunchFile, ArrayForm) {
    const std::string first17 =
        R"("s",null,false,"t",null,null,"/w","shell",null,null,null,null,["/bin/sh"],{},null,"/h","/h/s")";
    auto s = read_ok("[" + first17 + R"(,"/h/m"])");
    EXPECT_EQ(s.cols, 120);
    EXPECT_EQ(s.rows, 40);
    EXPECT_EQ(s.metadata_path, "/h/m");
    EXPECT_EQ(read_ok("[" + first17 + R"(,"/h/m",80,24])").cols, 80);
    EXPECT_EQ(without_position(parse_launch_file("[" + first17 + "]").error),
              "invalid length 17, expected struct HolderLaunchSpec with 20 elements");
    EXPECT_EQ(without_position(parse_launch_file(R"(["s"])").error),
              "invalid length 3, expected struct HolderLaunchSpec with 20 elements");
    EXPECT_EQ(without_position(parse_launch_file("[" + first17 + R"(,"/h/m",1,2,3])").error),
              "trailing characters");
}

TEST(HolderLaunchFile, ProfileReaderSeesTheValue) {
    int calls = 0;
    auto r = parse_launch_file(launch_with(R"("legacy_work_profile":{"provider":"codex"})"),
                               [&](JsonReader& in) {
                                   ++calls;
                                   return json_from_tree<nlohmann::ordered_json>(in.read_value());
                               });
    ASSERT_TRUE(r.launch) << r.error;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ((*r.launch->legacy_work_profile)["provider"], "codex");
}
