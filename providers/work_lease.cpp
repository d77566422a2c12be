// Work-profile lease, usage holds and the executable check.
#include "providers/work_lease.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <openssl/evp.h>

#include "protocol/model_catalog.hpp"
#include "providers/private_files.hpp"
#include "providers/sha256.hpp"
#include "sys/fd.hpp"

namespace quor_providers {

namespace {

// Reserves a legacy work profile for one holder and decides whether its work lane may run. The
// reservation is a lock file created exclusively; only once it is held are the lanes' records
// read, turned into holds and checked against the wanted model. The executable check is a
// separate, later step that reads the profile's binding and leaves the lock alone. Times in the
// lane records are milliseconds, while holds are whole seconds, so each value must pass through
// hold_seconds before it is stored or compared with another hold.
constexpr std::uint64_t kCodexExecutableLimit = 536'870'912;

std::vector<std::string> catalog_models(std::string_view provider) {
    std::vector<std::string> out;
    for (const auto& m : quor_protocol::default_model_catalog()) {
        if (m.provider == provider) out.push_back(m.model_id);
    }
    return out;
}

// An absent time sets no limit: with one side missing the other is returned, and only two missing
// sides give nullopt.
std::optional<std::uint64_t> later(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

// The active retry time of `value` (a timestamp after now), if any.
std::optional<std::uint64_t> active_retry(const nlohmann::json& value, std::uint64_t now) {
    // A time equal to now has already passed and holds nothing.
    const auto t = json_timestamp(value);
    if (t && *t > now) return t;
    return std::nullopt;
}

// A quota with no readable check time counts as 0, the oldest, so it loses to one that has a time.
std::uint64_t checked_at(const nlohmann::json& quota) {
    return json_timestamp(json_member(quota, "checkedAt")).value_or(0);
}

// Merges both lanes: the quota comes from whichever lane checked it last, while for retry times
// the later of the two lanes counts.
WorkProfileHolds codex_holds(const LaneState& personal, const LaneState& work, std::uint64_t now) {
    WorkProfileHolds holds;
    const nlohmann::json& p = json_member(personal.runtime_state, "quota");
    const nlohmann::json& w = json_member(work.runtime_state, "quota");
    const nlohmann::json* quota = nullptr;
    if (p.is_object() && w.is_object()) {
        // On equal check times the work lane's quota is used.
        quota = checked_at(p) > checked_at(w) ? &p : &w;
    } else if (p.is_object()) {
        quota = &p;
    } else if (w.is_object()) {
        quota = &w;
    }
    std::optional<std::uint64_t> quota_hold;
    // Only a JSON true counts; a missing member or a number 1 sets no quota hold.
    if (quota && json_member(*quota, "quotaLimited") == true) {
        // The first key with a readable time decides, even when that time has passed: the break
        // lies outside the comparison, so a past quotaResetAt ends the search and a future resetAt
        // is not looked at.
        for (const char* key : {"quotaResetAt", "resetAt", "nextQuotaReset"}) {
            if (const auto reset = json_timestamp(json_member(*quota, key))) {
                if (now < *reset) quota_hold = hold_seconds(*reset);
                break;
            }
        }
    }
    std::optional<std::uint64_t> retry;
    for (const LaneState* lane : {&personal, &work}) {
        retry = later(retry, active_retry(json_member(lane->runtime_state, "retryAfter"), now));
    }
    // quota_hold is already in seconds, so the retry time is converted before the two are
    // compared.
    if (retry) retry = hold_seconds(*retry);
    holds.all_models_until = later(quota_hold, retry);
    // Only catalog models are looked up; an entry recorded under another name produces no hold.
    for (const auto& model : catalog_models("codex")) {
        std::optional<std::uint64_t> until;
        for (const LaneState* lane : {&personal, &work}) {
            const nlohmann::json& entry =
                json_member(json_member(lane->runtime_state, "models"), model);
            until = later(until, active_retry(json_member(entry, "retryAfter"), now));
        }
        if (until) holds.per_model[model] = hold_seconds(*until);
    }
    return holds;
}

// Builds holds model by model, since one record may count for its own model or for the whole
// account. The hold for all models is derived at the end.
WorkProfileHolds claude_holds(const LaneState& personal, const LaneState& work, std::uint64_t now) {
    WorkProfileHolds holds;
    const auto models = catalog_models("claude");
    for (const auto& model : models) {
        for (const LaneState* lane : {&personal, &work}) {
            const nlohmann::json& members = json_member(lane->runtime_state, "models");
            if (!members.is_object()) continue;
            for (const auto& [key, member] : members.items()) {
                const nlohmann::json& kind = json_member(member, "kind");
                // A record applies to its own model, and an account-wide limit or credits record
                // applies to every catalog model, whatever key it is stored under.
                const bool applies =
                    key == model ||
                    (json_is_string(json_member(member, "scope"), "account") &&
                     (json_is_string(kind, "limit") || json_is_string(kind, "credits")));
                if (!applies) continue;
                std::optional<std::uint64_t> qualified;
                if (auto it = work.qualified_models.find(key); it != work.qualified_models.end()) {
                    qualified = it->second;
                }
                // The record may sit under another key than the model, so the later qualification
                // of the two is the one to compare with.
                if (auto it = work.qualified_models.find(model);
                    it != work.qualified_models.end()) {
                    qualified = later(qualified, it->second);
                }
                const auto observed = json_timestamp(json_member(member, "observedAt"));
                // A qualification newer than the observation shows the model worked since:
                // observed at 1000 and qualified at 2000 is skipped. Equal times, or either one
                // missing, leave the record in force.
                if (qualified && observed && *observed < *qualified) continue;
                if (const auto retry = active_retry(json_member(member, "retryAfter"), now)) {
                    // A new slot starts at 0, so max takes the first hold as it is and afterwards
                    // keeps the longest across lanes and records.
                    auto& slot = holds.per_model[model];
                    slot = std::max(slot, hold_seconds(*retry));
                }
            }
        }
    }
    // When every model is held, the profile as a whole is held only until the first one frees up:
    // holds of 100 and 200 give 100. The check for an empty catalog keeps begin() from being
    // dereferenced on an empty map.
    if (!models.empty() && holds.per_model.size() == models.size()) {
        std::uint64_t earliest = holds.per_model.begin()->second;
        for (const auto& [model, until] : holds.per_model) earliest = std::min(earliest, until);
        holds.all_models_until = earliest;
    }
    return holds;
}

// True when the lock file records a pid that names neither a process nor a process group.
// Unreadable, empty (still being written) or unexpected content is never stale.
bool lock_is_stale(int fd) {
    struct stat st {};
    // The size bound also caps the buffer allocated below, whatever the file contains.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 4096) {
        return false;
    }
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return false;
    // With exceptions off, malformed text gives a discarded value instead of a throw.
    const nlohmann::json record = nlohmann::json::parse(bytes, nullptr, false);
    const nlohmann::json& pid = json_member(record, "pid");
    if (!pid.is_number_integer()) return false;
    const std::int64_t value = pid.get<std::int64_t>();
    // kill gives 0, -1 and negative numbers special meanings: 0 is the caller's own group, and a
    // recorded 1 would turn into -1, every process, in the group probe. The upper bound keeps the
    // cast to pid_t exact.
    if (value < 2 || value > 2'147'483'647) return false;
    // Tooling records a group leader's pid: the group may outlive its leader.
    const auto gone = [](pid_t target) { return ::kill(target, 0) != 0 && errno == ESRCH; };
    // Only ESRCH counts as gone. A process that may not be signalled gives EPERM and so still
    // keeps its lock.
    return gone(static_cast<pid_t>(value)) && gone(-static_cast<pid_t>(value));
}

// Removes a lock file left by a process that died, under an advisory lock on the runtime
// folder so two holders taking over at once cannot remove each other's fresh file.
bool remove_stale_lock(const std::string& runtime, const std::string& path) {
    const quor_sys::Fd dir(
        ::open(runtime.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return false;
    bool removed = false;
    if (::flock(dir.get(), LOCK_EX) == 0) {
        // O_NONBLOCK keeps the open from hanging if a FIFO sits at this path; lock_is_stale then
        // turns down anything but a regular file.
        const quor_sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.valid()) {
            struct stat open_st {};
            struct stat path_st {};
            // The path is looked up again after the staleness check: if it no longer names the
            // file that was opened, another holder's lock may be there and must stay.
            if (lock_is_stale(fd.get()) && ::fstat(fd.get(), &open_st) == 0 &&
                ::lstat(path.c_str(), &path_st) == 0 && open_st.st_dev == path_st.st_dev &&
                open_st.st_ino == path_st.st_ino) {
                removed = ::unlink(path.c_str()) == 0;
            }
        }
        ::flock(dir.get(), LOCK_UN);
    }
    return removed;
}

}  // namespace

// Rounds up so that a hold never ends before its time: 1500 ms gives 2, and 2000 ms gives 2.
// Adding the remainder's second after dividing avoids the overflow that adding 999 first could
// cause.
std::uint64_t hold_seconds(std::uint64_t ms) {
    return ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
}

// Every provider other than "codex" takes the Claude rules.
WorkProfileHolds legacy_holds(const std::string& provider, const LaneState& personal,
                              const LaneState& work, std::uint64_t now) {
    return provider == "codex" ? codex_holds(personal, work, now)
                               : claude_holds(personal, work, now);
}

LegacyWorkLease LegacyWorkLease::acquire(const StoredProfileEntry& entry,
                                         std::optional<std::string_view> model) {
    const auto folder = parent_path(entry.work_dir);
    if (!folder) throw ProviderError("Missing work profile directory");
    const std::string runtime = join_path(*folder, "runtime");
    if (!entry.preserved_in_place || !is_real_dir(runtime)) {
        throw ProviderError("Missing legacy work profile runtime");
    }
    const std::string path = join_path(runtime, "operation.lock");
    // O_EXCL makes the creation itself the reservation: of several processes trying at once,
    // exactly one gets a descriptor.
    auto create = [&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    };
    int fd = create();
    // Saved at once, because the calls made during a takeover overwrite errno.
    int err = errno;
    // One retry only. If another process creates the file between the removal and this second
    // attempt, EEXIST is reported as a failure.
    if (fd < 0 && err == EEXIST && remove_stale_lock(runtime, path)) {
        fd = create();
        err = errno;
    }
    if (fd < 0) {
        throw ProviderError("Work profile could not be reserved: " + system_error_text(err), err);
    }
    LegacyWorkLease lease(path, fd);  // from here every failure drops it
    const std::uint64_t now = now_ms();
    // The pid written here is what lock_is_stale looks for when a later acquire finds the file.
    // Until it is written the file is empty and therefore not stale.
    const std::string content =
        "{\"createdAt\":" + std::to_string(now) + ",\"pid\":" + std::to_string(::getpid()) + "}";
    std::size_t done = 0;
    while (done < content.size()) {
        // write may take only part of the text, so the loop goes on from the bytes already done.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_system_error(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fdatasync(fd) != 0) throw_system_error(errno);
    // Read only now that the lock is held, and both lanes against the same moment, so their retry
    // times are judged alike.
    const LaneState work = lane_state(entry, Lane::work, now, true);
    const LaneState personal = lane_state(entry, Lane::personal, now, false);
    const WorkProfileHolds holds = legacy_holds(entry.provider, personal, work, now);
    bool usable = work.verified && !work.busy;
    // Without a model even the hold on all models is ignored. An empty model is still a model: for
    // Claude it is refused unless the empty name itself is qualified.
    if (usable && model) {
        const std::string m(*model);
        if (holds.all_models_until || holds.per_model.count(m) != 0 ||
            (entry.provider == "claude" && work.qualified_models.count(m) == 0)) {
            usable = false;
        }
    }
    if (!usable) throw ProviderError("Work profile is unavailable or awaiting qualification");
    // The lock passes to the caller with the lease; if the local is moved from, its descriptor is
    // -1 and its destructor leaves the file in place.
    return lease;
}

void LegacyWorkLease::verify_executable(const StoredProfileEntry& entry,
                                        const std::string& executable) const {
    const auto folder = parent_path(entry.work_dir);
    if (!folder) throw ProviderError("Invalid work folder");
    const auto binding = read_private_json(join_path(*folder, "binding.json"));
    if (!binding) throw ProviderError("Missing work profile binding");
    const nlohmann::json& bound = json_member(*binding, "executable");
    // The path must be absolute and match the binding before anything is opened.
    if (executable.empty() || executable[0] != '/' || !bound.is_string() ||
        !same_path(bound.get<std::string>(), executable)) {
        throw ProviderError("The work executable changed before launch");
    }
    // Permissions, size and digest are all taken from this one descriptor, so they describe the
    // same file even if the path is replaced meanwhile. A symbolic link as the last component
    // fails to open.
    const quor_sys::Fd file(
        ::open(executable.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) throw_system_error(errno);
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_system_error(errno);
    // The mask keeps the file type, the owner's execute bit and the write bits of group and
    // others; the result must be a regular file with only the first of those bits set. Mode 0755
    // leaves 0100 and passes, 0775 leaves 0120 and is refused. The owner must be root or the
    // effective user.
    if ((st.st_mode & 0170122) != 0100100 || (st.st_uid != 0 && st.st_uid != ::geteuid())) {
        throw ProviderError("The work executable has unsafe file permissions");
    }
    // For other providers the path, mode and owner are the whole check; their contents are not
    // hashed.
    if (entry.provider != "codex") return;
    const nlohmann::json& sqlite_home = json_member(*binding, "sqliteHome");
    const nlohmann::json& expected = json_member(*binding, "executableSha256");
    if (!sqlite_home.is_string() ||
        !same_path(sqlite_home.get<std::string>(), join_path(*folder, "sqlite")) ||
        static_cast<std::uint64_t>(st.st_size) > kCodexExecutableLimit || !expected.is_string()) {
        throw ProviderError("Invalid Codex work binding");
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Frees the digest context on every way out, including the throw on a failed read.
    struct CtxFree {
        EVP_MD_CTX* c;
        ~CtxFree() { EVP_MD_CTX_free(c); }
    } ctx_free{ctx};
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    // Reading may go one byte past the limit, so a file that grows during the check ends the loop
    // with a total that cannot equal the size accepted above.
    while (total < kCodexExecutableLimit + 1) {
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(buf.size(), kCodexExecutableLimit + 1 - total));
        const ssize_t n = ::read(fd, buf.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_system_error(errno);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    const std::string hex = hex_digest({digest, len});
    // The byte count catches a file that changed length since fstat. The digest is compared as
    // text, so the binding must hold it in the lowercase form hex_digest writes.
    if (total != static_cast<std::uint64_t>(st.st_size) || hex != expected.get<std::string>()) {
        throw ProviderError("The Codex executable differs from the qualified version");
    }
}

LegacyWorkLease::LegacyWorkLease(LegacyWorkLease&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
    // A descriptor of -1 marks the source as holding nothing, so its destructor does not remove
    // the lock that has moved.
    other.fd_ = -1;
}

LegacyWorkLease& LegacyWorkLease::operator=(LegacyWorkLease&& other) noexcept {
    if (this != &other) {
        // Must come before path_ is overwritten: the old path is needed to remove the lock this
        // lease held so far.
        drop();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LegacyWorkLease::~LegacyWorkLease() {
    drop();
}

void LegacyWorkLease::drop() {
    // Makes a second call harmless, such as the destructor's after an explicit drop.
    if (fd_ < 0) return;
    struct stat open_st {};
    struct stat path_st {};
    // Device and inode are compared because the path may by now name a lock that someone else
    // created; that one is left in place.
    if (::fstat(fd_, &open_st) == 0 && ::lstat(path_.c_str(), &path_st) == 0 &&
        open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino) {
        ::unlink(path_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quor_providers
