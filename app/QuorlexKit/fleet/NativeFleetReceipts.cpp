// The receipts file: a locked read, the retention rule, the two edits and the atomic write
// that forces the file and then the folder to the disk.
#include "fleet/NativeFleetReceipts.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "protocol/uuid.hpp"
#include "sys/private_files.hpp"

namespace quorlex::fleet {

namespace {

using Kind = ReceiptsError::Kind;
using Pending = NativeFleetReceipts::Pending;

// Failures of the system calls carry Kind::posix, which readLocked passes on instead of treating
// the list as damaged.
[[noreturn]] void fail(int code, const std::string& what) {
    throw ReceiptsError(Kind::posix, code, what);
}

// Holds the exclusive lock of the folder; released and closed on every exit.
class FolderLock {
  public:
    explicit FolderLock(const std::string& directory) {
        quor_sys::PrivateDirOptions options;
        options.existing = quor_sys::PrivateDirOptions::Existing::any_folder;
        // A failure that brings no code of its own is reported as ENOTDIR, so the error does not
        // carry zero.
        if (const auto error = quor_sys::make_private_dir(directory, options))
            fail(error->code ? error->code : ENOTDIR, "The receipts folder could not be created.");
        const std::string lock = directory + "/lock";
        // The lock sits on a file of its own because writing replaces "pending.json": a lock on
        // the old file would not hold back a process that opens the new one. O_NOFOLLOW refuses a
        // link in its place, and O_CLOEXEC keeps the descriptor, and with it the lock, out of
        // programs started later.
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) fail(EACCES, "The receipts lock could not be opened.");
        // Another window may hold the lock; waiting without end would stall this one too.
        const auto deadline = std::chrono::steady_clock::now() + NativeFleetReceipts::lockWait;
        // flock has no timeout, so the lock is tried without blocking until the deadline.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            // An interrupted call says nothing about the lock, so it is repeated at once.
            if (error == EINTR) continue;
            // The descriptor has to be closed here, because the destructor does not run for an
            // object whose constructor throws.
            if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                fail(error == EWOULDBLOCK ? EWOULDBLOCK : EIO,
                     error == EWOULDBLOCK ? "The receipts file is in use by another window."
                                          : "The receipts lock could not be taken.");
            }
            // With a wait of 2000 ms this makes about 100 attempts before giving up.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FolderLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // A copy would unlock and close the same descriptor a second time.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// The bytes of "pending.json", or none when it does not exist.
std::optional<std::string> readListFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the file type check below then
    // rejects. O_NOFOLLOW makes a link fail with ELOOP.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // No file is the ordinary state before the first receipt, not an error.
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw ReceiptsError(Kind::corruptFile, 0, "The receipts file is a link.");
        fail(errno, "The receipts file could not be read.");
    }
    struct stat info {};
    std::string bytes;
    // Problems are noted rather than thrown at once, so that the one close below is reached on
    // every path.
    int failure = 0;
    bool corrupt = false;
    if (::fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode) ||
               static_cast<std::uint64_t>(info.st_size) > NativeFleetReceipts::maxFileBytes) {
        corrupt = true;
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failure = errno;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            // The size is checked again on the bytes read, because the file can grow after fstat.
            if (bytes.size() > NativeFleetReceipts::maxFileBytes) corrupt = true;
        }
    }
    ::close(fd);
    if (corrupt) throw ReceiptsError(Kind::corruptFile, 0, "The receipts file is damaged.");
    if (failure) fail(failure, "The receipts file could not be read.");
    return bytes;
}

// Whatever standard exception parsing or decoding raises becomes Kind::decoding, the kind
// readLocked answers by moving the file aside.
std::vector<Pending> decodeList(const std::string& bytes) {
    try {
        const Json list = Json::parse(bytes);
        return decodeValue<std::vector<Pending>>(list);
    } catch (const std::exception& failure) {
        throw ReceiptsError(Kind::decoding, 0,
                            std::string("The receipts file could not be read: ") + failure.what());
    }
}

void dropExpired(std::vector<Pending>& list, double now) {
    std::erase_if(list, [&](const Pending& p) {
        // Written as a negation so that an age that is not a number counts as expired. With
        // created at 1000, a record is kept at 2592999 (age 2591999) and dropped at 2593000 (age
        // 2592000). A time in the future gives a negative age and is kept.
        return !(now - p.created < NativeFleetReceipts::retentionSeconds);
    });
}

// The list as it was on disk, and the same list after expiry and any edit. Comparing the two tells
// whether a write is needed.
struct LockedList {
    std::vector<Pending> read;
    std::vector<Pending> kept;
};

// A damaged list is moved beside it and the list starts over empty: one bad file must not
// stop every later send. A list that cannot be moved is refused as it is.
void setAside(const std::string& directory, const ReceiptsError& damage) {
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string aside = directory + "/pending.corrupt-" + std::to_string(stamp) + ".json";
    // The errno of the rename is dropped; the caller gets the damage that led here.
    if (std::rename((directory + "/pending.json").c_str(), aside.c_str()) != 0) throw damage;
}

// The caller must hold the FolderLock until it has written the result, or another process could
// change the file in between. A missing file yields two empty lists.
LockedList readLocked(const std::string& directory, double now, bool* setAsideFlag) {
    LockedList out;
    try {
        if (auto bytes = readListFile(directory + "/pending.json")) out.read = decodeList(*bytes);
    } catch (const ReceiptsError& error) {
        // A failure such as EACCES says nothing about the content, so it must not move a list that
        // may be intact.
        if (error.kind != Kind::decoding && error.kind != Kind::corruptFile) throw;
        setAside(directory, error);
        // The flag is raised but not lowered here, so the caller has to start it at false.
        if (setAsideFlag) *setAsideFlag = true;
    }
    out.kept = out.read;
    dropExpired(out.kept, now);
    return out;
}

// Replaces the whole file, so the list passed in must hold the records of every origin.
void writeList(const std::string& directory, const std::vector<Pending>& list) {
    OrderedJson array = OrderedJson::array();
    for (const auto& p : list) array.push_back(p.toJson());
    const std::string hex = quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4());
    const auto error =
        quor_sys::write_private_file(directory + "/pending.json", array.dump(), hex);
    if (error) {
        using Step = quor_sys::FileError::Step;
        // Write and sync failures keep their own errno when there is one, which lets a full disk
        // be told apart; the other steps report a fixed code.
        switch (error->step) {
            case Step::link:
            case Step::create: fail(EACCES, "The receipts file could not be written.");
            case Step::publish: fail(EIO, "The receipts file could not be replaced.");
            case Step::write:
            case Step::sync:
                fail(error->code > 0 ? error->code : EIO, "The receipts file could not be written.");
        }
    }
    // The rename itself must reach the disk too.
    const int dir = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    // The new list is already in place by now. An error from here on says that its rename may not
    // have reached the disk.
    if (dir < 0) fail(EIO, "The receipts folder could not be flushed.");
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    if (!synced) fail(EIO, "The receipts folder could not be flushed.");
}

// Looser than operator==: the message ID and the creation time are ignored, so any open message to
// the session is a match.
bool sameSession(const Pending& a, const Pending& b) {
    return a.origin == b.origin && a.target.hostID == b.target.hostID &&
           a.target.sessionID == b.target.sessionID && a.target.startedAt == b.target.startedAt;
}

}  // namespace

// A malformed message ID throws as a missing field does, and decodeList then reports the file as
// one that cannot be decoded.
Pending Pending::fromJson(const Json& value) {
    ObjectReader in(value);
    Pending p;
    p.origin = in.required<std::string>("origin");
    p.target = in.required<NativeFleetTarget>("target");
    const auto id = in.required<std::string>("messageID");
    const auto parsed = Uuid::parse(id);
    if (!parsed) throw DecodeError("not a UUID", "messageID");
    p.messageID = *parsed;
    p.created = in.required<double>("created");
    return p;
}

// The keys must stay the same as those fromJson reads, or the next read would take the file for a
// damaged one.
OrderedJson Pending::toJson() const {
    ObjectWriter out;
    out.put("origin", origin).put("target", target).put("messageID", messageID.text())
        .put("created", created);
    return out.take();
}

std::vector<Pending> NativeFleetReceipts::pending(const std::string& origin, double now,
                                                  bool* setAsideFlag) const {
    const FolderLock lock(directory);
    const auto list = readLocked(directory, now, setAsideFlag);
    std::vector<Pending> out;
    for (const auto& p : list.kept)
        if (p.origin == origin) out.push_back(p);
    // The full list is written, not the filtered one, so that the records of other origins
    // survive.
    if (list.kept != list.read) writeList(directory, list.kept);
    return out;
}

// The edit runs with the lock held. It must not call pending or update for the same folder: flock
// treats the second descriptor as a rival even within one process, so the call would wait out
// lockWait and fail.
void NativeFleetReceipts::update(double now, const Edit& edit, bool* setAsideFlag) const {
    const FolderLock lock(directory);
    auto list = readLocked(directory, now, setAsideFlag);
    // If the edit throws, the write below is skipped and the file keeps its content.
    edit(list.kept);
    if (list.kept != list.read) writeList(directory, list.kept);
}

Pending NativeFleetReceipts::reserve(const Pending& candidate, std::vector<Pending>& list) const {
    // The search comes before the limit, so a session that already has a record gets it back even
    // when the list is full.
    for (const auto& p : list)
        if (sameSession(p, candidate)) return p;
    // With the limit at 256, the 256th record still fits and the next one is refused. The
    // exception leaves update before it writes, and send reports storageUnavailable.
    if (static_cast<std::int64_t>(list.size()) >= limit)
        throw ReceiptsError(Kind::outOfSpace, 0, "The receipts file is full.");
    list.push_back(candidate);
    return candidate;
}

// A record that is not in the list leaves it unchanged, and update then writes nothing.
void NativeFleetReceipts::remove(const Pending& record, std::vector<Pending>& list) {
    std::erase(list, record);
}

double NativeFleetReceipts::now() {
    // The wall clock is used because the times are compared across restarts, which a steady clock
    // does not allow. A Unix time of 978307300 becomes 100.
    const auto since1970 = std::chrono::duration<double>(
        std::chrono::system_clock::now().time_since_epoch());
    return since1970.count() - epochOffset;
}

}  // namespace quorlex::fleet
