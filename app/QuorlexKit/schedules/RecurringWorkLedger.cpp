/*
 * Keeps the schedules in one file of a folder and lets several processes change it without losing
 * each other's edits. Changes pass through `update`, which takes the folder's lock, reads the
 * list, runs the caller's change on a copy and replaces the file if the copy differs. The `apply…`
 * functions work on a list already in memory, so the coordinator can put many of them into a
 * single `update`. An edit gives the schedule a new revision, and a caller holding an older one is
 * refused or ignored. Run locks are separate, one file per schedule, and may be held across many
 * ledger writes.
 */
#include "schedules/RecurringWorkLedger.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "protocol/uuid.hpp"
#include "sys/private_files.hpp"

namespace quorlex::schedules {

namespace {

[[noreturn]] void throwErrno(int code, const char* what) {
    throw std::system_error(code, std::generic_category(), what);
}

void makeFolder(const std::string& directory) {
    quor_sys::PrivateDirOptions options;
    options.existing = quor_sys::PrivateDirOptions::Existing::any_folder;
    // `ENOTDIR` stands in when the failure carries no error code, so the exception never reports
    // code 0, which would read as success.
    if (auto failed = quor_sys::make_private_dir(directory, options))
        throwErrno(failed->code != 0 ? failed->code : ENOTDIR, "schedules folder");
}

// A lock file of the folder, created empty and private, never through a symbolic link.
quor_sys::Fd openLockFile(const std::string& path) {
    quor_sys::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) throwErrno(EACCES, "lock file");
    return fd;
}

// Holds the ledger's lock for one read-modify-write; released on every path.
class LedgerLock {
  public:
    explicit LedgerLock(const std::string& directory) {
        makeFolder(directory);
        fd_ = openLockFile(directory + "/lock");
        // Waits until the other holder lets go. A signal can interrupt the wait, so `EINTR` tries
        // again and other errors throw; `fd_` then closes on its own, since the destructor doesn't
        // run for a half-built object.
        while (::flock(fd_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) throwErrno(EIO, "ledger lock");
        }
    }
    LedgerLock(const LedgerLock&) = delete;
    LedgerLock& operator=(const LedgerLock&) = delete;
    ~LedgerLock() { ::flock(fd_.get(), LOCK_UN); }

  private:
    quor_sys::Fd fd_;
};

// A schedule holds at most 12 occurrences of a prompt of 16 KB: this is room for a great many,
// and keeps a file that is no schedules file from being read whole under the ledger lock.
constexpr std::size_t maxSchedulesBytes = 32u << 20;

// The file through a link to it, as the ledger always read it; but only a regular file of a
// bounded size, opened without blocking, so a FIFO or a device there never holds the lock.
std::optional<std::string> readWhole(const std::string& path) {
    quor_sys::PrivateReadOptions options;
    options.follow_link = true;
    options.any_mode = true;
    options.max_bytes = maxSchedulesBytes;
    std::string bytes;
    const auto failed = quor_sys::read_private_file(path, bytes, options);
    if (!failed) return bytes;
    using Step = quor_sys::ReadError::Step;
    const auto reason = [&] { return std::error_code(failed->code, std::generic_category()).message(); };
    switch (failed->step) {
        case Step::open:
            // A folder without a schedules file is the normal first state: callers turn `nullopt`
            // into an empty list. Other open errors must throw, because an empty list in their
            // place would let the next `update` overwrite the stored schedules.
            if (failed->code == ENOENT) return std::nullopt;
            throw ScheduleFileError("The schedules file cannot be opened (" + reason() + ").");
        case Step::unsafe:
        case Step::grown:
            throw ScheduleFileError("The schedules file is not read: it is not a regular file of "
                                    "yours of at most 32 MB.");
        case Step::read:
            break;
    }
    throw ScheduleFileError("The schedules file cannot be read (" + reason() + ").");
}

void syncFile(int fd) {
    // Linux has no stronger flush than fsync; it reaches the device.
    if (::fsync(fd) != 0) throwErrno(errno, "schedules file sync");
}

// Writes the list beside the schedules file and renames it over; the old file stays whole
// until the rename, and a failed write leaves no temporary file.
void writeSchedules(const std::string& directory, const std::vector<WorkSchedule>& list) {
    // The temporary file sits in the same folder so that the rename stays within one file system
    // and replaces the old file in a single step.
    const std::string temporary =
        directory + "/" + quor_protocol::random_uuid_text(quor_protocol::HexCase::upper) + ".tmp";
    quor_sys::Fd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) throwErrno(EIO, "temporary schedules file");
    try {
        const std::string bytes = encodeSchedules(list);
        if (const int failed = quor_sys::write_all(fd.get(), bytes))
            throwErrno(failed > 0 ? failed : EIO, "schedules file write");
        // The contents must reach the disk before the rename; otherwise a crash could leave the
        // final name on an incomplete file.
        syncFile(fd.get());
        // `release` gives up ownership first, so `fd` doesn't close the same number a second time
        // when it goes out of scope.
        if (::close(fd.release()) != 0) throwErrno(errno, "schedules file close");
        if (::rename(temporary.c_str(), (directory + "/" + schedulesFileName).c_str()) != 0)
            throwErrno(EIO, "schedules file rename");
        // Syncing the folder makes the rename itself last through a crash. If this step throws,
        // the new list is already in place under its final name, and the `unlink` below finds
        // nothing to remove.
        quor_sys::Fd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid() || ::fsync(folder.get()) != 0) throwErrno(EIO, "schedules folder sync");
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

// Works on whole code points, so a character outside the 16-bit range is judged once and not as
// two surrogates. Newline is the one control character let through; tab, carriage return and
// invisible format characters such as U+200D are refused.
bool hasRefusedControl(const std::string& text) {
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        if (c == U'\n') continue;
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

bool isBlank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

bool isCanonicalUuid(const std::string& text) {
    return quor_protocol::parse_hyphenated_uuid(text).has_value();
}

// With a revision given, a schedule edited since the caller read it is not found. Without one, the
// id alone decides. The pointer is valid only until the list is resized.
WorkSchedule* find(std::vector<WorkSchedule>& list, const Uuid& id,
                   const std::optional<Uuid>& revision = std::nullopt) {
    for (auto& s : list)
        if (s.id == id && (!revision || s.revision == *revision)) return &s;
    return nullptr;
}

Uuid freshRevision() { return Uuid{quor_protocol::random_uuid_v4()}; }

}  // namespace

std::string RecurringWorkLedger::schedulesPath() const {
    return directory_ + "/" + schedulesFileName;
}

// Takes no lock, because `update` calls it with the lock held. A second `LedgerLock` in the same
// call would open the file anew and wait forever on the first.
std::vector<WorkSchedule> RecurringWorkLedger::readSchedules() const {
    const auto bytes = readWhole(schedulesPath());
    if (!bytes) return {};
    return decodeSchedules(*bytes);
}

std::vector<WorkSchedule> RecurringWorkLedger::load() const {
    LedgerLock lock(directory_);
    return readSchedules();
}

std::vector<LegacyWorkSchedule> RecurringWorkLedger::loadLegacy() const {
    const auto bytes = readWhole(directory_ + "/" + legacyFileName);
    if (!bytes) return {};
    return decodeLegacySchedules(*bytes);
}

// `body` must not call `load`, `update` or anything built on them, since the lock is held while it
// runs. If it throws, nothing is written and the file stays as it was.
void RecurringWorkLedger::update(
    const std::function<void(std::vector<WorkSchedule>&)>& body) const {
    LedgerLock lock(directory_);
    const std::vector<WorkSchedule> read = readSchedules();
    std::vector<WorkSchedule> changed = read;
    body(changed);
    if (changed == read) return;
    writeSchedules(directory_, changed);
}

// Sizes count UTF-8 bytes, not characters: a name of 81 two-byte letters is 162 bytes and is
// refused. `isfinite` is needed because infinity would pass `next >= now`. A start exactly at
// `now` is accepted.
bool isStorable(const WorkSchedule& s, WorkDate now) {
    const auto& d = s.destination;
    return !isBlank(s.name) && !isBlank(s.work) && s.name.size() <= 160 &&
           s.work.size() <= 16384 && !hasRefusedControl(s.work) && std::isfinite(s.next) &&
           s.next >= now && !d.socket.empty() && d.socket.front() == '/' &&
           isCanonicalUuid(d.ownerHostID) && isCanonicalUuid(d.target.hostID) &&
           !d.target.peerID.empty() && !d.target.sessionID.empty() && d.target.startedAt >= 1;
}

void RecurringWorkLedger::save(const WorkSchedule& schedule, std::optional<Uuid> expectedRevision,
                               WorkDate now) const {
    if (!isStorable(schedule, now))
        throw WorkScheduleError(
            "Choose an agent, a future start, a name and a prompt of up to 16 KB.");
    update([&](std::vector<WorkSchedule>& list) {
        WorkSchedule prepared = schedule;
        prepared.revision = freshRevision();
        prepared.status.reset();
        // An existing schedule is replaced only if the caller names its current revision. The
        // stored history wins over the caller's copy, so an occurrence begun while the editor was
        // open is not lost.
        if (WorkSchedule* stored = find(list, schedule.id)) {
            if (!expectedRevision || stored->revision != *expectedRevision)
                throw WorkScheduleError("The schedule changed. Reopen it before saving.");
            prepared.history = stored->history;
            *stored = std::move(prepared);
            return;
        }
        // An expected revision for an id no longer in the list means the schedule was deleted
        // meanwhile; adding it would bring it back.
        if (expectedRevision) throw WorkScheduleError("This schedule was removed.");
        prepared.history.clear();
        list.push_back(std::move(prepared));
    });
}

void RecurringWorkLedger::setEnabled(const WorkSchedule& schedule, bool enabled,
                                     WorkDate now) const {
    update([&](std::vector<WorkSchedule>& list) {
        WorkSchedule* stored = find(list, schedule.id, schedule.revision);
        if (!stored)
            throw WorkScheduleError("The schedule changed. Reopen it before making changes.");
        stored->enabled = enabled;
        stored->revision = freshRevision();
        stored->status.reset();
        // A start that passed while the schedule was off is not made up for. With `next` 40, `now`
        // 250 and an interval of 100, `next` becomes 350; a start still ahead is kept.
        if (enabled && stored->next <= now) stored->next = now + interval(stored->cadence);
    });
}

void RecurringWorkLedger::remove(const WorkSchedule& schedule) const {
    update([&](std::vector<WorkSchedule>& list) {
        auto found = std::find_if(list.begin(), list.end(), [&](const WorkSchedule& s) {
            return s.id == schedule.id && s.revision == schedule.revision;
        });
        if (found == list.end())
            throw WorkScheduleError("The schedule changed. Reopen it before removing it.");
        list.erase(found);
    });
}

// A schedule edited or removed since is skipped silently, so an old note never lands on a new
// revision. `nullopt` clears the note.
void applyStatus(std::vector<WorkSchedule>& list, const WorkSchedule& schedule,
                 const std::optional<std::string>& status) {
    if (WorkSchedule* stored = find(list, schedule.id, schedule.revision)) stored->status = status;
}

std::optional<WorkOccurrence> applyBeginOccurrence(std::vector<WorkSchedule>& list,
                                                   const WorkSchedule& schedule, WorkDate now,
                                                   bool manual) {
    WorkSchedule* stored = find(list, schedule.id, schedule.revision);
    // One occurrence at a time: while one is pending, neither a due time nor a manual run begins
    // another.
    if (!stored || stored->pendingOccurrence()) return std::nullopt;
    const bool due = stored->enabled && stored->next <= now;
    if (!due && !manual) return std::nullopt;
    WorkOccurrence occurrence;
    if (due) {
        const double step = interval(stored->cadence);
        // Slots missed while nothing ran collapse into the latest one. With `next` 100, a step of
        // 60 and `now` 250, floor(150 / 60) is 2, so `slot` is 220 and `next` becomes 280, on the
        // same grid.
        const double slot = stored->next + step * std::floor((now - stored->next) / step);
        occurrence.due = slot;
        stored->next = slot + step;
    } else {
        // A manual run ahead of time leaves `next` alone, so the planned run still takes place.
        occurrence.due = now;
    }
    occurrence.id = quor_protocol::random_uuid_text(quor_protocol::HexCase::lower);
    // Destination, revision and prompt are copied, so a later edit doesn't change what was begun.
    // The coordinator compares this revision with the schedule's before sending an unseen
    // occurrence again.
    occurrence.destination = stored->destination;
    occurrence.revision = stored->revision;
    occurrence.prompt = stored->work;
    occurrence.outcome = WorkDelivery::pending;
    stored->history.insert(stored->history.begin(), occurrence);
    if (stored->history.size() > historyLimit) stored->history.resize(historyLimit);
    stored->status.reset();
    return occurrence;
}

void applyOutcome(std::vector<WorkSchedule>& list, const Uuid& scheduleID,
                  const std::string& occurrenceID, WorkDelivery outcome) {
    // Looks up by id without the revision, so the result of a prompt already sent is still
    // recorded after an edit.
    WorkSchedule* stored = find(list, scheduleID);
    if (!stored) return;
    for (auto& o : stored->history) {
        if (o.id != occurrenceID) continue;
        // The first outcome stands; a later one for the same occurrence changes nothing.
        if (o.outcome != WorkDelivery::pending) return;
        o.outcome = outcome;
        stored->status.reset();
        return;
    }
}

void RecurringWorkLedger::setStatus(const WorkSchedule& schedule,
                                    std::optional<std::string> status) const {
    update([&](std::vector<WorkSchedule>& list) { applyStatus(list, schedule, status); });
}

// Returns after `update` has written the claim, so the occurrence is on disk before the caller can
// send it. `nullopt` means the schedule changed, already has one pending, or isn't due in a run
// that isn't manual.
std::optional<WorkOccurrence> RecurringWorkLedger::beginOccurrence(const WorkSchedule& schedule,
                                                                   WorkDate now,
                                                                   bool manual) const {
    std::optional<WorkOccurrence> begun;
    update([&](std::vector<WorkSchedule>& list) {
        begun = applyBeginOccurrence(list, schedule, now, manual);
    });
    return begun;
}

void RecurringWorkLedger::recordOutcome(const Uuid& scheduleID, const std::string& occurrenceID,
                                        WorkDelivery outcome) const {
    update([&](std::vector<WorkSchedule>& list) {
        applyOutcome(list, scheduleID, occurrenceID, outcome);
    });
}

// Doesn't wait: `nullopt` means another handle holds this schedule's lock, even one in the same
// process, since each call opens the file anew. The lock lasts as long as the returned handle's
// descriptor stays open.
std::optional<RunLockHandle> RecurringWorkLedger::acquireRunLock(const Uuid& scheduleID) const {
    makeFolder(directory_);
    RunLockHandle handle{openLockFile(directory_ + "/run-" + scheduleID.text())};
    while (::flock(handle.descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        // `errno` is saved first because closing the descriptor may overwrite it.
        const int failure = errno;
        if (failure == EINTR) continue;
        handle.descriptor.reset();
        if (failure == EWOULDBLOCK) return std::nullopt;
        throwErrno(EIO, "run lock");
    }
    return handle;
}

std::string recurringWorkFolder() {
    return (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/QUOR/Recurring Work"))
        .toStdString();
}

}  // namespace quorlex::schedules
