// The receipts file on a real folder: a round trip with its modes and order, the one record
// per session, retention, the limit, damaged files set aside, and a lock held elsewhere.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/tests/TestSupport.hpp"
#include "fleet/NativeFleetReceipts.hpp"
#include "model/tests/FleetTestDirectory.hpp"

namespace quorlex::fleet {
namespace {

using client::testing::TempDir;
using Pending = NativeFleetReceipts::Pending;
using Kind = ReceiptsError::Kind;

// Each call takes the time as an argument, so record ages in these tests are exact and don't
// depend on the machine's clock.
constexpr double now = 800000000;

// Each call draws a new random message id, so two records for the same session still differ. The
// tests use that to tell which of the two was kept.
Pending record(std::string origin, NativeFleetTarget target, double created = now) {
    return {std::move(origin), std::move(target), *Uuid::parse(quor_protocol::random_uuid_text()),
            created};
}

// A file that can't be opened reads as an empty string, the same as an empty file, so checks for a
// missing file use `exists` instead.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces the whole file but creates no folders and reports no failure, so the folder must exist
// before the call.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// `lstat` looks at a link itself, not its target. A missing path leaves `info` zeroed and gives 0,
// which matches none of the expected modes. The mask drops the file type bits.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class Receipts : public ::testing::Test {
  protected:
    // Runs the reservation inside `update`, on the list that `update` hands out. `filed` receives
    // the record that stands for the session afterwards, which may be an older one than
    // `candidate`.
    void reserve(const Pending& candidate, Pending* filed = nullptr) {
        receipts.update(now, [&](std::vector<Pending>& list) {
            const auto kept = receipts.reserve(candidate, list);
            if (filed) *filed = kept;
        });
    }

    TempDir root;
    // Neither this folder nor its parent exists at first. The members below are built from this
    // one, so their order of declaration matters.
    std::string folder = root / "QUOR/Fleet Receipts";
    std::string file = folder + "/pending.json";
    NativeFleetReceipts receipts{folder, 256};
};

TEST_F(Receipts, RoundTripKeepsOrderOnePerSessionAndPrivateModes) {
    EXPECT_TRUE(receipts.pending("A", now).empty());
    EXPECT_FALSE(std::filesystem::exists(file)) << "a read that changes nothing writes nothing";
    // The first read has already created the folder and its lock file, though no list was written.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/lock"), 0600u);

    const auto first = record("A", testing::deskTarget("s1"));
    const auto other = record("B", testing::deskTarget("s1"));
    const auto second = record("A", testing::deskTarget("s2"));
    reserve(first);
    reserve(other);
    reserve(second);
    EXPECT_EQ(modeOf(file), 0600u);
    // Records come back in the order they were filed, and B's record filed between A's two shows
    // up only for B.
    EXPECT_EQ(receipts.pending("A", now), (std::vector<Pending>{first, second}));
    EXPECT_EQ(receipts.pending("B", now), std::vector<Pending>{other});

    // The same session reached through another pairing is the same session.
    auto moved = testing::deskTarget("s1");
    moved.peerID = "peer-other";
    const std::string before = contents(file);
    Pending filed;
    // The candidate has its own new message id, so getting `first` back shows that the earlier
    // record was handed out in its place.
    reserve(record("A", moved), &filed);
    EXPECT_EQ(filed, first);
    EXPECT_EQ(contents(file), before);

    receipts.update(now, [&](auto& list) { NativeFleetReceipts::remove(first, list); });
    receipts.update(now, [&](auto& list) { NativeFleetReceipts::remove(other, list); });
    receipts.update(now, [&](auto& list) { NativeFleetReceipts::remove(second, list); });
    // Removing the last record leaves an empty list on file, not a missing file.
    EXPECT_EQ(contents(file), "[]");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_TRUE(entry.path().filename() == "lock" || entry.path().filename() == "pending.json")
            << entry.path();
}

TEST_F(Receipts, ExpiredRecordsGoAndAFullListRefuses) {
    // Retention is 30 days, 30 * 86400 = 2592000 s, and the bound itself is already too old: an
    // age of 2591999.5 s stays, 2592000 s goes. A record dated an hour ahead stays too.
    const auto fresh = record("A", testing::deskTarget("s1"), now - 2591999.5);
    const auto old = record("A", testing::deskTarget("s2"), now - 2592000);
    const auto future = record("B", testing::deskTarget("s3"), now + 3600);
    std::filesystem::create_directories(folder);
    write(file, "[" + fresh.toJson().dump() + "," + old.toJson().dump() + "," +
                    future.toJson().dump() + "]");
    EXPECT_EQ(receipts.pending("A", now), std::vector<Pending>{fresh});
    // Reading for A rewrote the file without the expired record, and B's record survived although
    // B wasn't asked for.
    EXPECT_EQ(contents(file), "[" + fresh.toJson().dump() + "," + future.toJson().dump() + "]");

    // A second store on the same folder with room for two. The file already holds `fresh` and
    // `future`, so a third session has to be refused.
    const NativeFleetReceipts two{folder, 2};
    try {
        two.update(now, [&](auto& list) { two.reserve(record("A", testing::deskTarget("s4")), list); });
        FAIL() << "a full list took another record";
    } catch (const ReceiptsError& error) {
        EXPECT_EQ(error.kind, Kind::outOfSpace);
    }
    EXPECT_EQ(receipts.pending("B", now), std::vector<Pending>{future});
}

// One damaged file must not stop every later send: it is moved aside with its bytes and the
// list starts over.
TEST_F(Receipts, DamagedFilesAreSetAsideAndTheListStartsOver) {
    const std::string valid = record("A", testing::deskTarget()).toJson().dump();
    std::string noCreated = valid;
    // Cuts from the `created` key to the end and closes the object again, which relies on
    // `created` being the last key written.
    noCreated.erase(noCreated.find(",\"created\""), std::string::npos).append("}");
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"empty", [&] { write(file, ""); }},
        {"not json", [&] { write(file, "[{"); }},
        {"no created", [&] { write(file, "[" + noCreated + "]"); }},
        {"bad uuid", [&] { write(file, R"([{"origin":"A","target":{"host_id":"h","peer_id":"p",
            "session_id":"s","started_at":1},"messageID":"nope","created":1}])"); }},
        {"too large", [&] { write(file, std::string(NativeFleetReceipts::maxFileBytes + 1, ' ')); }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
        {"a link", [&] {
             // The link's target holds a valid empty list, so only being a link can get this entry
             // set aside.
             write(root / "elsewhere.json", "[]");
             std::filesystem::create_symlink(root / "elsewhere.json", file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so the count of moved entries below covers this
        // case alone.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        c.make();
        // `is_regular_file` follows links, so the link case needs the second test to be left out
        // of the byte comparison.
        const bool regular = std::filesystem::is_regular_file(file) && !std::filesystem::is_symlink(file);
        const auto before = regular ? contents(file) : "";
        bool aside = false;
        EXPECT_TRUE(receipts.pending("A", now, &aside).empty());
        EXPECT_TRUE(aside);
        std::vector<std::filesystem::path> moved;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().rfind("pending.corrupt-", 0) == 0) moved.push_back(entry.path());
        // This must stop the test on a mismatch, because `moved[0]` is read next.
        ASSERT_EQ(moved.size(), 1u);
        if (regular) {
            EXPECT_EQ(contents(moved[0]), before) << "the damaged bytes are kept";
        }
        const Pending next = record("A", testing::deskTarget("other"));
        Pending filed;
        reserve(next, &filed);
        EXPECT_EQ(filed, next);
        EXPECT_EQ(receipts.pending("A", now), std::vector<Pending>{next});
        // For the link case, the file it pointed to must still be there: the link is moved, not
        // its target. The other cases pass through the second half.
        EXPECT_TRUE(std::filesystem::exists(root / "elsewhere.json") || !std::string(c.name).ends_with("link"));
    }

    // A file of exactly the largest size is read (and here refused only for its content).
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Trailing spaces are valid JSON, so the padded list still yields its one record. One byte
    // more is the "too large" case above.
    std::string padded = "[" + valid + "]";
    padded.append(NativeFleetReceipts::maxFileBytes - padded.size(), ' ');
    write(file, padded);
    EXPECT_EQ(receipts.pending("A", now).size(), 1u);
}

TEST_F(Receipts, ALinkedLockRefusesEverything) {
    std::filesystem::create_directories(folder);
    write(root / "target", "");
    // The target exists and could be opened, so the refusal comes from the lock being a link.
    std::filesystem::create_symlink(root / "target", folder + "/lock");
    try {
        receipts.pending("A", now);
        FAIL() << "a linked lock was followed";
    } catch (const ReceiptsError& error) {
        EXPECT_EQ(error.kind, Kind::posix);
        EXPECT_EQ(error.code, EACCES);
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Receipts, ALockHeldElsewhereFailsWithinItsBoundInsteadOfWaiting) {
    // Creates the lock file, which the `open` below needs because it doesn't pass `O_CREAT`.
    receipts.pending("A", now);
    const int other = ::open((folder + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A `flock` lock belongs to the open file description, so this separate `open` conflicts with
    // the store's own even within one process.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    try {
        reserve(record("A", testing::deskTarget()));
        // Unlike `FAIL`, this doesn't leave the test, so the lock is still released and closed
        // below.
        ADD_FAILURE() << "the held lock was ignored";
    } catch (const ReceiptsError& error) {
        EXPECT_EQ(error.kind, Kind::posix);
        EXPECT_EQ(error.code, EWOULDBLOCK);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, NativeFleetReceipts::lockWait * 3);
    ::flock(other, LOCK_UN);
    ::close(other);
    // Once the other holder lets go, the same store object can file again.
    reserve(record("A", testing::deskTarget()));
    EXPECT_EQ(receipts.pending("A", now).size(), 1u);
}

}  // namespace
}  // namespace quorlex::fleet
