// The original conversation of a shell session: the transcript found through the registry
// files in a home folder (on fixture homes that break one rule at a time), and the resolution
// that keeps a found transcript to the session identity and the file it was first taken for.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "client/tests/TestSupport.hpp"
#include "terminal/OriginalConversation.hpp"
#include "terminal/TerminalConversationHistory.hpp"

namespace quorlex::terminal {
namespace {

namespace fs = std::filesystem;
using client::testing::TempDir;
using namespace transcriptFiles;

// The fixture puts this UUID in three places that have to agree: the key in holders.json, the file
// name of the transcript and the id in its first line.
const std::string kThread = "0199a8f2-3c4d-7e5f-8a9b-0c1d2e3f4a5b";
const std::string kHolder = "term_0123456789ab";

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// mode is set. Setting the mode explicitly keeps the umask out of the result; the default of 0600
// leaves the group no write access, which several cases below turn on.
void write(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0600)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

// The closing newline belongs to the record: with the 36 characters of kThread the result is 80
// bytes, and headerSize is compared with that full length.
std::string header(const std::string& id) {
    return "{\"type\":\"session_meta\",\"payload\":{\"id\":\"" + id + "\"}}\n";
}

// A home whose registry names one Codex transcript for the holder.
struct Home {
    TempDir dir;
    // Members are initialised in the order they are declared and each path is built from an
    // earlier one, so reordering these lines would read a path before it exists.
    fs::path home = fs::path(dir.path) / "home";
    fs::path registry = home / ".local/state/quor-parallel";
    fs::path profile = home / ".codex";
    fs::path transcript = profile / "sessions/2026/12/16" / ("rollout-2026-12-16T00-00-00-" + kThread + ".jsonl");

    // Leaves a home that resolves as it stands. A case that expects nothing therefore has to break
    // exactly one thing, or its failure would not show which rule caught it.
    Home() {
        write(registry / "holders.json", "{\"" + kThread + "\":{\"id\":\"" + kHolder + "\",\"pid\":4}}");
        write(registry / "shared-conversations.json", "{}");
        writeLiveAgents({{"codex", kThread, profile.string(), transcript.string()}});
        write(transcript, header(kThread) + "{\"type\":\"event_msg\"}\n");
    }
    // Replaces the whole file. An entry holds provider, thread, profile folder and transcript path
    // in that order; the texts go in without JSON escaping, so they must contain no quotes or
    // backslashes.
    void writeLiveAgents(const std::vector<std::array<std::string, 4>>& entries) {
        std::string json = "[";
        for (const auto& e : entries) {
            // A length of 1 means there is just the opening bracket, so the first entry gets no
            // comma before it; an empty list gives "[]".
            if (json.size() > 1) json += ",";
            json += "{\"provider\":\"" + e[0] + "\",\"thread\":\"" + e[1] + "\",\"profile_home\":\"" + e[2] +
                    "\",\"transcript\":\"" + e[3] + "\"}";
        }
        write(registry / "live-agents.json", json + "]");
    }
    std::optional<TerminalConversationHistory> resolve() const {
        return TerminalConversationHistory::resolve(kHolder, home.string());
    }
};

TEST(TranscriptRegistry, FindsTheOneCodexTranscriptOfTheHolder) {
    Home fixture;
    const auto found = fixture.resolve();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->url, fixture.transcript.string());
    EXPECT_EQ(found->holder, kHolder);
    EXPECT_EQ(found->thread, kThread);
    EXPECT_EQ(found->originalProfileFolder, fixture.profile.string());
    // The size counts the newline, so it is also the offset at which the second record starts.
    EXPECT_EQ(found->headerSize, static_cast<std::int64_t>(header(kThread).size()));
    ASSERT_EQ(found->registrations.size(), 3u);
    // Slot 1 stands for shared-conversations.json, which the fixture writes even though it is
    // empty of entries; the slot is filled because the file exists.
    EXPECT_TRUE(found->registrations[1]);
    struct stat status{};
    ::stat(fixture.transcript.c_str(), &status);
    EXPECT_EQ(found->inode, status.st_ino);
    // A holder that the registry does not mention gives an empty result with the same intact home.
    EXPECT_FALSE(TerminalConversationHistory::resolve("term_ffffffffffff", fixture.home.string()));
}

TEST(TranscriptRegistry, AnyDoubtFindsNothing) {
    // The change is applied to a fresh valid home, and found tells whether the transcript must
    // still resolve afterwards. The cases expecting true mark how far the strictness goes.
    struct Case {
        const char* name;
        std::function<void(Home&)> change;
        bool found;
    };
    const std::vector<Case> cases = {
        {"the same key shared as well counts once",
         [](Home& h) { write(h.registry / "shared-conversations.json", "{\"" + kThread + "\":{\"holder\":\"" + kHolder + "\"}}"); },
         true},
        {"only the shared list names it, holders lacks an id",
         [](Home& h) {
             // Without an id this entry ties the thread to no holder, so the match has to come
             // from the holder field of the shared list.
             write(h.registry / "holders.json", "{\"" + kThread + "\":{\"pid\":4}}");
             write(h.registry / "shared-conversations.json", "{\"" + kThread + "\":{\"holder\":\"" + kHolder + "\"}}");
         },
         true},
        {"no shared list at all", [](Home& h) { fs::remove(h.registry / "shared-conversations.json"); }, true},
        {"two threads for the holder",
         [](Home& h) {
             // The second key differs from kThread in its first digit alone. holders.json still
             // names kThread, so two threads now claim the same holder and neither is chosen.
             write(h.registry / "shared-conversations.json",
                   "{\"1199a8f2-3c4d-7e5f-8a9b-0c1d2e3f4a5b\":{\"holder\":\"" + kHolder + "\"}}");
         },
         false},
        {"a key that is no UUID",
         [](Home& h) { write(h.registry / "holders.json", "{\"thread-1\":{\"id\":\"" + kHolder + "\"}}"); }, false},
        {"holders as an array", [](Home& h) { write(h.registry / "holders.json", "[]"); }, false},
        {"two codex entries",
         [](Home& h) {
             // Even two identical entries are refused, unlike a thread named by both holders.json
             // and the shared list, which counts once.
             h.writeLiveAgents({{"codex", kThread, h.profile.string(), h.transcript.string()},
                                {"codex", kThread, h.profile.string(), h.transcript.string()}});
         },
         false},
        {"another provider's entry is ignored",
         [](Home& h) {
             // The extra entry has the same thread and paths, so the provider is all that tells
             // the two apart.
             h.writeLiveAgents({{"claude", kThread, h.profile.string(), h.transcript.string()},
                                {"codex", kThread, h.profile.string(), h.transcript.string()}});
         },
         true},
        {"live agents as an object", [](Home& h) { write(h.registry / "live-agents.json", "{}"); }, false},
        {"no live agents", [](Home& h) { fs::remove(h.registry / "live-agents.json"); }, false},
        {"a group-writable registry file",
         [](Home& h) { fs::permissions(h.registry / "holders.json", fs::perms(0664)); }, false},
        {"a registry file that is a link",
         [](Home& h) {
             // The file keeps its content and its 0600 mode in the new place, so the link is the
             // one thing wrong.
             fs::rename(h.registry / "holders.json", h.home / "holders.json");
             fs::create_symlink(h.home / "holders.json", h.registry / "holders.json");
         },
         false},
        {"a transcript outside the sessions folder",
         [](Home& h) {
             // The new name still ends in the thread and live-agents.json is rewritten to match,
             // which leaves the location as the broken rule.
             const fs::path moved = h.profile / ("x-" + kThread + ".jsonl");
             fs::rename(h.transcript, moved);
             h.writeLiveAgents({{"codex", kThread, h.profile.string(), moved.string()}});
         },
         false},
        {"a profile outside the home",
         [](Home& h) {
             // This folder lies beside the home within the temporary directory and has a sessions
             // folder of its own, so the transcript sits correctly in its profile and just the
             // profile is misplaced.
             const fs::path outside = fs::path(h.dir.path) / "codex";
             const fs::path moved = outside / "sessions" / h.transcript.filename();
             // A rename does not create the folder it moves into.
             fs::create_directories(moved.parent_path());
             fs::rename(h.transcript, moved);
             h.writeLiveAgents({{"codex", kThread, outside.string(), moved.string()}});
         },
         false},
        {"a file name without the thread",
         [](Home& h) {
             // The header inside the file still names the right thread; a matching header does not
             // make up for the file name.
             const fs::path moved = h.transcript.parent_path() / "rollout.jsonl";
             fs::rename(h.transcript, moved);
             h.writeLiveAgents({{"codex", kThread, h.profile.string(), moved.string()}});
         },
         false},
        {"a transcript reached through a link",
         [](Home& h) {
             // Here a folder on the way is the link, not the file itself. The path in
             // live-agents.json still leads to the transcript, so checking the last component
             // alone would not notice.
             fs::rename(h.profile / "sessions", h.home / "real-sessions");
             fs::create_directory_symlink(h.home / "real-sessions", h.profile / "sessions");
         },
         false},
        {"a group-writable transcript", [](Home& h) { fs::permissions(h.transcript, fs::perms(0620)); }, false},
        {"a header naming another thread", [](Home& h) { write(h.transcript, header("other")); }, false},
        {"a header that is no session record",
         [](Home& h) { write(h.transcript, "{\"type\":\"event_msg\",\"payload\":{\"id\":\"" + kThread + "\"}}\n"); },
         false},
        {"a first line longer than the limit",
         [](Home& h) {
             std::string line = header(kThread);
             // Spaces after the opening brace keep the line valid JSON with the right id, so its
             // length, headerLimit plus 80 bytes, is what gets it refused.
             line.insert(1, headerLimit, ' ');
             write(h.transcript, line);
         },
         false},
    };
    for (const auto& c : cases) {
        // A new home for every case keeps one change from leaking into the next.
        Home fixture;
        c.change(fixture);
        EXPECT_EQ(fixture.resolve().has_value(), c.found) << c.name;
    }
}

TEST(TranscriptRegistry, GuardedReadsKeepToTheirLimits) {
    TempDir dir;
    const fs::path folder = dir.path;
    // The two brackets and registryLimit - 2 spaces make exactly registryLimit bytes, the largest
    // size still read. The extra space written next is valid JSON as well, but one byte too long.
    std::string big = "[" + std::string(registryLimit - 2, ' ') + "]";
    write(folder / "live-agents.json", big);
    EXPECT_TRUE(readRegistryFile("live-agents.json", folder.string()));
    write(folder / "live-agents.json", big + " ");
    EXPECT_FALSE(readRegistryFile("live-agents.json", folder.string()));
    // The revisions: none in the middle for a missing file, a refusal for a writable one.
    write(folder / "holders.json", "{}");
    const auto revisions = registryRevisions(folder.string());
    ASSERT_TRUE(revisions);
    // live-agents.json was written above and fills slot 0, holders.json fills slot 2. A missing
    // shared list leaves its own slot empty and does not fail the call.
    EXPECT_TRUE((*revisions)[0] && !(*revisions)[1] && (*revisions)[2]);
    fs::permissions(folder / "holders.json", fs::perms(0664));
    // A file with the wrong mode is treated differently from a missing one: the whole result is
    // refused, not one slot.
    EXPECT_FALSE(registryRevisions(folder.string()));

    // The fixed text is 43 characters and the id adds 3, hence 46. The newline is byte 47, which
    // is the size returned and the smallest limit that would reach it.
    const std::string line = "{\"type\":\"session_meta\",\"payload\":{\"id\":\"abc\"}}";
    ASSERT_EQ(line.size(), 46u);
    // The second record shows that the size stops at the first newline and not at the end of the
    // file.
    write(folder / "t.jsonl", line + "\n{}\n");
    auto file = openVerified((folder / "t.jsonl").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(readHeaderIdentifier(file->fd, headerLimit), std::pair(std::string("abc"), std::int64_t{47}));
    EXPECT_FALSE(readHeaderIdentifier(file->fd, 46));
    // The id is a JSON number, which is refused and not turned into the text "7".
    write(folder / "n.jsonl", "{\"type\":\"session_meta\",\"payload\":{\"id\":7}}\n");
    auto numbered = openVerified((folder / "n.jsonl").string());
    ASSERT_TRUE(numbered);
    EXPECT_FALSE(readHeaderIdentifier(numbered->fd, headerLimit));
    // Upper-case hex digits are accepted, while the same 32 digits without hyphens are not.
    EXPECT_TRUE(isUuidText("0199A8F2-3c4d-7e5f-8a9b-0c1d2e3f4a5b"));
    EXPECT_FALSE(isUuidText("0199a8f23c4d7e5f8a9b0c1d2e3f4a5b"));
}

TEST(OriginalConversationResolution, KeepsATranscriptToItsScopeAndItsFile) {
    const OriginalConversationScope scope{nullptr, "/s", "local", kHolder, 10, 4};
    OriginalConversationScope reconnected = scope;
    // Any address other than null will do here: the two scopes differ in nothing but their
    // connection, which is enough to keep a transcript from passing between them.
    reconnected.connection = &scope;
    TerminalConversationHistory a;
    a.url = "/h/.codex/sessions/a-" + kThread + ".jsonl";
    a.holder = kHolder;
    a.thread = kThread;
    // Slot 0 must hold a value, because the test later changes its nanos through the optional.
    a.registrations = {FileRevision{1, 2, 3, 4, 5}, std::nullopt, std::nullopt};

    OriginalConversationResolution resolution;
    EXPECT_FALSE(resolution.accept(a, scope));  // no scope taken yet
    resolution.prepare(scope);
    TerminalConversationHistory otherHolder = a;
    otherHolder.holder = "term_ffffffffffff";
    // The scope is right here; the transcript's holder has to match the one in the scope too.
    EXPECT_FALSE(resolution.accept(otherHolder, scope));
    EXPECT_FALSE(resolution.accept(a, reconnected));
    ASSERT_TRUE(resolution.accept(a, scope));
    EXPECT_EQ(resolution.originalFor(scope), a);
    EXPECT_FALSE(resolution.originalFor(reconnected));
    EXPECT_FALSE(resolution.originalFor(std::nullopt));

    TerminalConversationHistory threadB = a;
    threadB.thread = "1199a8f2-3c4d-7e5f-8a9b-0c1d2e3f4a5b";
    // The url is unchanged, but once a transcript is accepted the scope is bound to its thread.
    EXPECT_FALSE(resolution.accept(threadB, scope));
    // The same file with new registry revisions replaces both.
    TerminalConversationHistory touched = a;
    touched.registrations[0]->nanos = 6;
    EXPECT_TRUE(resolution.accept(touched, scope));
    EXPECT_EQ(resolution.original, touched);

    resolution.invalidate(a, scope);  // differs in its revisions only: not the readable one
    EXPECT_EQ(resolution.revision, 0);
    resolution.invalidate(touched, scope);
    // An invalidation that hits raises the revision once. Accepting the same transcript again
    // makes it readable but leaves the number at 1.
    EXPECT_EQ(resolution.revision, 1);
    EXPECT_FALSE(resolution.originalFor(scope));
    EXPECT_TRUE(resolution.accept(touched, scope));
    EXPECT_EQ(resolution.revision, 1);
    EXPECT_EQ(resolution.originalFor(scope), touched);

    // Preparing the scope already in force keeps what was accepted; preparing none drops it, yet
    // the revision stays at 1 and does not start over.
    resolution.prepare(scope);
    EXPECT_TRUE(resolution.originalFor(scope));
    resolution.prepare(std::nullopt);
    EXPECT_FALSE(resolution.original);
    EXPECT_FALSE(resolution.readable);
    EXPECT_EQ(resolution.revision, 1);
}

}  // namespace
}  // namespace quorlex::terminal
