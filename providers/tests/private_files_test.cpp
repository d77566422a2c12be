// Private records, private folders, atomic private writes, canonical text and digests,
// against real files (ownership checked with the nobody user).
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "providers/private_files.hpp"
#include "test_support.hpp"

using namespace quor_providers;
using provider_tests::file_mode;
using provider_tests::read_file;
using provider_tests::TempDir;
using provider_tests::write_file;

namespace {

// 65534 is the usual number of this user on Linux, for systems whose user database lacks the name.
uid_t nobody_uid() {
    const passwd* pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

// Keeps the three results apart: a value, no file, and a refusal with its text. The small default
// bound lets the size cases use short literals.
std::string outcome(const std::string& path, std::uint64_t max = 16) {
    try {
        const auto value = read_private_json(path, max);
        return value ? "value " + value->dump() : "absent";
    } catch (const ProviderError& e) {
        return std::string("error ") + e.what();
    }
}

}  // namespace

TEST(ReadPrivateJson, ChecksTypeModeOwnerSizeAndContent) {
    TempDir dir;
    const std::string p = dir / "record.json";
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string expected;
    };
    // [1,2,3,4,5,6,78] is 16 bytes, just the bound; the space after it makes 17. The fifo has no
    // writer, so a plain blocking open for reading would hang there instead of failing. In "{} {}"
    // column 4 is where the second value starts.
    const Case cases[] = {
        {"missing", [] {}, "absent"},
        {"exactly the bound", [&] { write_file(p, "[1,2,3,4,5,6,78]"); }, "value [1,2,3,4,5,6,78]"},
        {"white space around", [&] { write_file(p, " \n{}\n "); }, "value {}"},
        {"one byte over", [&] { write_file(p, "[1,2,3,4,5,6,78] "); },
         "error unsafe profile metadata"},
        {"group readable", [&] { write_file(p, "{}", 0640); }, "error unsafe profile metadata"},
        {"other owner",
         [&] {
             // The content and mode are good, so only the owner can be the reason. Giving a file
             // to another user takes root's rights on Linux.
             write_file(p, "{}");
             ::chown(p.c_str(), nobody_uid(), static_cast<gid_t>(-1));
         },
         "error unsafe profile metadata"},
        {"directory",
         [&] {
             std::filesystem::create_directory(p);
             ::chmod(p.c_str(), 0700);
         },
         "error unsafe profile metadata"},
        {"fifo", [&] { ::mkfifo(p.c_str(), 0600); }, "error unsafe profile metadata"},
        {"symbolic link",
         [&] {
             // The target is a good record, so the refusal can only come from the link itself.
             write_file(dir / "target", "{}");
             ::symlink((dir / "target").c_str(), p.c_str());
         },
         "error Too many levels of symbolic links (os error 40)"},
        {"empty", [&] { write_file(p, ""); }, "error EOF while parsing a value at line 1 column 0"},
        {"second value", [&] { write_file(p, "{} {}"); },
         "error trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        // remove_all() because a case may leave a folder here. It removes a link without following
        // it, so the target needs its own call.
        std::filesystem::remove_all(p);
        std::filesystem::remove_all(dir / "target");
        c.setup();
        EXPECT_EQ(outcome(p), c.expected) << c.name;
    }
}

TEST(EnsurePrivateDir, CreatesChainsAndTightensModes) {
    TempDir dir;
    const std::string chain = dir / "a/b/c";
    ensure_private_dir(chain);
    for (const char* level : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(file_mode(dir / level), 0700u) << level;

    // Rights of group and others are taken away, but none are added for the owner: 0755 becomes
    // 0700 while 0500 stays as it is.
    const std::pair<mode_t, mode_t> modes[] = {{0755, 0700}, {0700, 0700}, {0500, 0500}};
    for (const auto& [before, after] : modes) {
        ::chmod(chain.c_str(), before);
        ensure_private_dir(chain);
        EXPECT_EQ(file_mode(chain), after) << std::oct << before;
    }
    ::chmod(chain.c_str(), 0700);

    // Points at a folder that would pass by itself, so the link is the only thing to refuse.
    const std::string link = dir / "link";
    ::symlink(chain.c_str(), link.c_str());
    try {
        ensure_private_dir(link);
        ADD_FAILURE() << "a symbolic link was accepted";
    } catch (const ProviderError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "directory " + link + " must be a real non-symlink directory");
    }
    // A plain file in the middle of the path has to fail; it must not be replaced by a folder.
    write_file(dir / "file", "x");
    EXPECT_THROW(ensure_private_dir(dir / "file/sub"), ProviderError);
}

TEST(WritePrivateFile, ReplacesThroughTemporarySibling) {
    TempDir dir;
    // The folder "deep" does not exist yet; the write has to make it, with mode 0700.
    const std::string target = dir / "deep/settings.json";
    write_private_file(target, "one");
    EXPECT_EQ(read_file(target), "one");
    EXPECT_EQ(file_mode(target), 0600u);
    EXPECT_EQ(file_mode(dir / "deep"), 0700u);

    // The new file must not take over the wider mode of the one it replaces.
    write_file(target, "old", 0644);
    write_private_file(target, "two");
    EXPECT_EQ(read_file(target), "two");
    EXPECT_EQ(file_mode(target), 0600u);
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "deep"),
                            std::filesystem::directory_iterator()),
              1);

    // Renaming over a link would replace it, and writing through it would change the other file;
    // the checks below rule out both.
    const std::string real = dir / "real.json";
    const std::string link = dir / "link.json";
    write_file(real, "keep");
    ::symlink(real.c_str(), link.c_str());
    try {
        write_private_file(link, "x");
        ADD_FAILURE() << "wrote through a link";
    } catch (const ProviderError& e) {
        EXPECT_EQ(std::string(e.what()), "refusing symlink target " + link);
    }
    EXPECT_EQ(read_file(real), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // A fixed hex text makes the name predictable. Only the last extension gives way to "tmp", so
    // a.b.c becomes a.b.tmp.<hex>, and a name without an extension just gets the suffix added.
    const std::string hex(32, 'a');
    EXPECT_EQ(temporary_sibling("/x/settings.json", hex), "/x/settings.tmp." + hex);
    EXPECT_EQ(temporary_sibling("/x/name", hex), "/x/name.tmp." + hex);
    EXPECT_EQ(temporary_sibling("a.b.c", hex), "a.b.tmp." + hex);
}

TEST(CanonicalJson, DigestsTheCanonicalText) {
    EXPECT_EQ(sha256_json_string("abc"), sha256_hex("\"abc\""));
    // A fixed digest, since the comparison above would still hold if both functions changed
    // together.
    EXPECT_EQ(sha256_json_string("abc"),
              "6cc43f858fbb763301637b5af970e2a46b46f461f27e5a0f41e009c59b827b25");
    // The keys are given out of order on purpose: the canonical text sorts them and has no spaces.
    const auto parsed = parse_strict_json(R"({"b":1,"a":[true,null]})");
    EXPECT_EQ(canonical_json(parsed), R"({"a":[true,null],"b":1})");
    EXPECT_EQ(sha256_json_string(parsed), sha256_hex(R"({"a":[true,null],"b":1})"));

    const std::pair<nlohmann::json, std::string> texts[] = {
        {1.0, "1.0"},
        {-2, "-2"},
        {18446744073709551615ULL, "18446744073709551615"},
        {0.1, "0.1"},
        {std::nan(""), "null"},
        {"q\"b\\s/\x7f\b\f\n\r\t\x01\xC3\xA9",
         "\"q\\\"b\\\\s/\x7f\\b\\f\\n\\r\\t\\u0001\xC3\xA9\""},
        {nlohmann::json::object({{"\xC3\xA9", 1}, {"Z", 2}, {"a", 3}}),
         "{\"Z\":2,\"a\":3,\"\xC3\xA9\":1}"},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(canonical_json(value), text);
    // Catches a wrong unit: a count of seconds would be about a thousand times smaller.
    EXPECT_GT(now_ms(), 1'700'000'000'000u);
}

TEST(PathHelpers, CompareByComponents) {
    // Doubled slashes, a trailing slash and an inner "." do not count. A leading "." does, and
    // ".." is not resolved, since with links /a/../b need not be /b.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"/a/b/", "/a/b", true}, {"/a//b", "/a/b", true}, {"/a/./b", "/a/b", true},
        {"./a", "a", false},     {"a/./b", "a/b", true},  {"/a/../b", "/b", false},
        {"/A", "/a", false},     {"a", "/a", false},
    };
    for (const auto& [a, b, same] : cases) EXPECT_EQ(same_path(a, b), same) << a << " " << b;
    EXPECT_EQ(parent_path("/w/work/"), "/w");
    EXPECT_EQ(parent_path("/work"), "/");
    // A bare name has an empty parent, which is different from the root's having none.
    EXPECT_EQ(parent_path("work"), "");
    EXPECT_EQ(parent_path("/"), std::nullopt);

    // nlohmann's own == would call these equal; here the kind of number matters too.
    EXPECT_FALSE(json_same(nlohmann::json(1), nlohmann::json(1.0)));
    EXPECT_TRUE(
        json_same(parse_strict_json("{\"a\":[1,-2]}"), parse_strict_json("{\"a\":[1,-2]}")));
    // 1.0 equals 1 in value but is not written as an integer, so it does not pass for one.
    EXPECT_FALSE(json_is_integer(parse_strict_json("1.0"), 1));
    EXPECT_TRUE(json_is_integer(parse_strict_json("1"), 1));
}
