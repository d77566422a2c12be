// Lane lock probe and the judgement of a lane from its evidence files.
#include "providers/lane_evidence.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/model_catalog.hpp"
#include "protocol/uuid.hpp"
#include "providers/private_files.hpp"

namespace quor_providers {

namespace {

constexpr std::uint64_t kSevenDaysMs = 604'800'000;
// The 4,097th entry is still examined; the 4,098th makes the lane unsettled, which bounds the
// files read.
constexpr std::size_t kMaxSessionEntries = 4097;

bool has_non_null(const nlohmann::json& value, std::string_view key) {
    return !json_member(value, key).is_null();
}

// Existence test that follows links, as a lock file's presence is judged.
bool exists_or_throw(const std::string& path) {
    // A dangling link gives ENOENT and counts as absent. Other failures throw, because passing for
    // a missing lock would make the lane look free.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    throw_system_error(errno);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks the shape of the sequences: the lead byte gives the length and the rest must look like
// 10xxxxxx. C3 A9 passes (C3 >> 5 is 6); a lone C3 runs past the end and fails.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

// Qualification is current: verifiedAt <= now < expiresAt == verifiedAt + seven days.
bool qualification_current(const nlohmann::json& record, std::uint64_t now) {
    const auto verified = json_timestamp(json_member(record, "verifiedAt"));
    const auto expires = json_timestamp(json_member(record, "expiresAt"));
    // With verifiedAt 1,000 the record must say expiresAt 604,801,000, and the last accepted now
    // is 604,800,999.
    return verified && expires && *verified <= now && *expires == *verified + kSevenDaysMs &&
           now < *expires;
}

bool is_hex64(const nlohmann::json& value) {
    if (!value.is_string()) return false;
    const auto& s = value.get_ref<const std::string&>();
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!is_hex(c)) return false;
    }
    return true;
}

// lstat keeps a symbolic link from standing in for the file; a failed lstat reads as false, not as
// an error.
bool regular_owned_nonempty(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
           st.st_uid == ::geteuid();
}

// Unsettled interactive sessions of a Codex personal lane.
bool interactive_sessions_unsettled(const std::string& folder, const nlohmann::json& binding,
                                    const nlohmann::json& runtime_state, bool lease_held) {
    if (exists_or_throw(join_path(folder, "interactive-launch-lock/operation.lock"))) return true;
    const auto lock_record = read_private_json(join_path(folder, "runtime/operation.lock"));
    const nlohmann::json& uncertain = json_member(runtime_state, "uncertain");
    // Either condition lets the listing be judged. The plain one needs no uncertain mark and a
    // held lease or no operation.lock; the pending one accepts the mark of a launch under way if
    // operation.lock names a live process whose pid is the recorded pgid.
    const bool plain_entry = (lease_held || !lock_record) && uncertain.is_null();
    const bool pending_entry =
        json_is_string(json_member(uncertain, "reason"), "interactive_launch_pending") &&
        lock_record &&
        json_same(json_member(*lock_record, "pid"), json_member(uncertain, "pgid")) &&
        pid_alive(json_member(*lock_record, "pid"));
    if (!plain_entry && !pending_entry) return true;

    const std::string dir = join_path(folder, "interactive-sessions");
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) {
        if (errno == ENOENT) return false;
        throw_system_error(errno);
    }
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{listing};
    std::size_t count = 0;
    while (true) {
        // readdir returns null both at the end and on failure; errno tells them apart, and calls
        // in the loop body may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) throw_system_error(errno);
            return false;
        }
        // The view points into storage that the next readdir may overwrite, so it must not outlive
        // this pass.
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Hidden names are counted before they are skipped, so they use up the cap too.
        if (++count > kMaxSessionEntries) return true;
        if (name.front() == '.') continue;
        constexpr std::string_view kSuffix = ".json";
        if (!valid_utf8(name) || name.size() <= kSuffix.size() ||
            name.substr(name.size() - kSuffix.size()) != kSuffix) {
            return true;
        }
        const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
        if (!quor_protocol::parse_uuid(stem)) return true;
        // An empty result means the file vanished after it was listed; a malformed record throws.
        const auto record = read_private_json(join_path(dir, name));
        if (!record) continue;
        const nlohmann::json& r = *record;
        // operationId must equal the file's stem, so a record copied under another UUID is not
        // accepted.
        if (!json_is_integer(json_member(r, "schemaVersion"), 1) ||
            !json_same(json_member(r, "profileId"), json_member(binding, "id")) ||
            !json_same(json_member(r, "profileKey"), json_member(binding, "profileKey")) ||
            !json_is_string(json_member(r, "operationId"), stem)) {
            return true;
        }
        const nlohmann::json& evidence = json_member(r, "evidence");
        // Resolved counts only with evidence for the same pid and pgid, taken at the time given as
        // resolvedAt.
        if (json_is_string(json_member(r, "state"), "resolved") &&
            json_member(evidence, "pidGone") == true &&
            json_member(evidence, "groupGone") == true &&
            json_same(json_member(evidence, "pid"), json_member(r, "pid")) &&
            json_same(json_member(evidence, "pgid"), json_member(r, "pgid")) &&
            json_same(json_member(evidence, "checkedAt"), json_member(r, "resolvedAt"))) {
            continue;
        }
        // Under a held lease a session that is not resolved is unsettled even if live. Without it,
        // a live session whose launcher still runs is passed over.
        if (lease_held) return true;
        if (json_is_string(json_member(r, "state"), "live") &&
            pid_alive(json_member(r, "launcherPid"))) {
            continue;
        }
        return true;
    }
}

// started_out is written just before the true return, so a false leaves the caller's value
// untouched.
bool claude_model_qualified(const nlohmann::json& record, const nlohmann::json& binding,
                            const std::string& model, std::uint64_t now,
                            std::uint64_t& started_out) {
    const nlohmann::json& proof = json_member(record, "proof");
    const auto observed = json_timestamp(json_member(proof, "observedAt"));
    if (!observed) return false;
    std::uint64_t started = 0;
    if (const auto s = json_timestamp(json_member(proof, "startedAt"))) {
        started = *s;
    } else {
        // Without a usable startedAt, the start is five minutes before the observation: 1,000,000
        // gives 700,000. An observation at 200,000 gives 0, as the unsigned subtraction would
        // wrap.
        started = *observed > 300'000 ? *observed - 300'000 : 0;
    }
    if (!json_is_string(json_member(record, "state"), "verified")) return false;
    if (!json_is_string(json_member(record, "model"), model)) return false;
    if (!qualification_current(record, now)) return false;
    if (!binding.is_object()) return false;
    // The record must repeat each binding member with the same value but may hold more, so a
    // changed binding voids an earlier record.
    for (const auto& [key, value] : binding.items()) {
        const auto it = record.find(key);
        if (it == record.end() || !json_same(*it, value)) return false;
    }
    if (!json_is_integer(json_member(proof, "version"), 1)) return false;
    if (json_member(proof, "modelVerified") != true) return false;
    const auto verified_at = json_timestamp(json_member(record, "verifiedAt"));
    if (!verified_at || !(started <= *observed && *observed <= *verified_at)) return false;
    started_out = started;
    return true;
}

}  // namespace

bool pid_alive(const nlohmann::json& pid) {
    if (!pid.is_number_integer()) return false;
    // Values above 2^40 are cut to it, since the cast could turn a huge one negative; 2^40 still
    // fails the range test.
    const std::int64_t value = pid.is_number_unsigned()
                                   ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                         pid.get<std::uint64_t>(), 1ULL << 40))
                                   : pid.get<std::int64_t>();
    // kill reads 0, -1 and other negative numbers as groups or a broadcast, so they must not reach
    // it.
    if (value < 2 || value > 2'147'483'647) return false;
    return ::kill(static_cast<pid_t>(value), 0) == 0;
}

bool binding_key_matches(const nlohmann::json& binding, const std::string& binding_key) {
    // The digest covers the members in this order, not in the sorted order canonical_json gives an
    // object. Reordering an entry makes stored binding keys stop matching.
    static constexpr std::string_view kKeys[] = {"schemaVersion",
                                                 "id",
                                                 "email",
                                                 "profileKey",
                                                 "authorityHost",
                                                 "authorityDeviceId",
                                                 "home",
                                                 "sqliteHome",
                                                 "controlHome",
                                                 "controlSqliteHome",
                                                 "cwd",
                                                 "executable",
                                                 "version",
                                                 "kind",
                                                 "executableSha256"};
    if (!binding.is_object()) return false;
    std::size_t present = 0;
    std::string text = "{";
    for (std::string_view key : kKeys) {
        const auto it = binding.find(key);
        if (it == binding.end()) {
            // Only kind may be absent, and then the text omits it; a kind of null is hashed as
            // null.
            if (key != "kind") return false;
            continue;
        }
        if (present++ > 0) text += ",";
        text += "\"" + std::string(key) + "\":" + canonical_json(*it);
    }
    text += "}";
    if (present != binding.size()) return false;  // a key outside the fifteen
    return sha256_hex(text) == binding_key;
}

bool is_lane_busy(const std::string& lane_dir) {
    const std::string path = join_path(lane_dir, ".quor-lane.lock");
    // O_NOFOLLOW turns a symbolic link into an open error, hence busy. Without O_CREAT a missing
    // lock file stays missing and means not busy.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    // The lock is given up at once, so the answer holds for that moment and reserves nothing.
    const bool granted = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (granted) ::flock(fd, LOCK_UN);
    ::close(fd);
    return !granted;
}

// The lock probe comes first; on the preserved path an early return leaves verified false and busy
// as the probe set it. Later stages can add busy or uncertain but do not clear them, and verified
// is decided last.
LaneState lane_state(const StoredProfileEntry& entry, Lane lane, std::uint64_t now,
                     bool lease_held) {
    const std::string& lane_dir = lane == Lane::work ? entry.work_dir : entry.personal_dir;
    LaneState state;
    // flock conflicts between separate opens even within one process, so a caller holding the lock
    // would find itself busy; lease_held skips the probe.
    state.busy = lease_held ? false : is_lane_busy(lane_dir);

    if (!entry.preserved_in_place) {
        const auto& check = lane == Lane::work ? entry.work_login : entry.personal_login;
        // now >= checked_at_ms guards the unsigned subtraction against wrapping. An age of exactly
        // 604,800,000 ms still passes.
        state.verified = check && check->signed_in && same_path(check->directory, lane_dir) &&
                         is_real_dir(lane_dir) && now >= check->checked_at_ms &&
                         now - check->checked_at_ms <= kSevenDaysMs;
        return state;
    }

    const auto folder_opt = parent_path(lane_dir);
    if (!folder_opt || !is_real_dir(lane_dir) || !is_real_dir(*folder_opt)) return state;
    const std::string& folder = *folder_opt;
    const auto binding_opt = read_private_json(join_path(folder, "binding.json"));
    if (!binding_opt) return state;
    const nlohmann::json& binding = *binding_opt;
    const bool claude = entry.provider == "claude";
    const bool codex = entry.provider == "codex";
    const auto components = path_components(folder);
    const std::string folder_name = components.empty() ? std::string() : components.back();
    // The folder is named after the key, so a binding copied into another folder does not match.
    if (!json_is_string(json_member(binding, claude ? "accountKey" : "profileKey"), folder_name)) {
        return state;
    }
    if (!json_is_string(json_member(binding, claude ? "configDir" : "home"), lane_dir))
        return state;
    if (!json_is_string(json_member(binding, "id"), entry.id)) return state;
    const nlohmann::json& binding_email = json_member(binding, "email");
    // A binding without a string e-mail fits only an entry that has none.
    const bool email_matches =
        binding_email.is_string()
            ? entry.email && binding_email.get_ref<const std::string&>() == *entry.email
            : !entry.email;
    if (!email_matches || !json_is_integer(json_member(binding, "schemaVersion"), 1)) return state;
    // A work binding must have no kind or a null one, so neither lane accepts the other's binding.
    if (lane == Lane::personal ? !json_is_string(json_member(binding, "kind"), "personal")
                               : has_non_null(binding, "kind")) {
        return state;
    }
    const std::string runtime = join_path(folder, "runtime");
    if (!is_real_dir(runtime)) return state;

    state.runtime_state =
        read_private_json(join_path(runtime, "runtime-state.json")).value_or(nullptr);

    if (lane == Lane::work || claude) {
        state.uncertain = has_non_null(state.runtime_state, "uncertain");
        state.busy = state.busy || state.uncertain ||
                     (!lease_held && exists_or_throw(join_path(runtime, "operation.lock")));
    } else {
        // The sessions check stands first in the ||, so it runs, and can throw, even when the lock
        // probe already said busy.
        state.busy =
            interactive_sessions_unsettled(folder, binding, state.runtime_state, lease_held) ||
            state.busy;
    }

    if (!state.runtime_state.is_null() &&
        !json_is_integer(json_member(state.runtime_state, "version"), 1)) {
        throw ProviderError("unknown profile ledger version");
    }

    if (const auto quarantine = read_private_json(join_path(folder, "quarantine.json"))) {
        // A quarantine record without a state still quarantines; the string resolved is what lifts
        // it.
        const bool quarantined = !json_is_string(json_member(*quarantine, "state"), "resolved");
        state.uncertain = state.uncertain || quarantined;
        state.busy = state.busy || state.uncertain;
    }

    if (const auto operation = read_private_json(
            join_path(folder, codex ? "operation.json" : "profile-operation.json"))) {
        const nlohmann::json& op_state = json_member(*operation, "state");
        const bool finished =
            json_is_string(op_state, "reconciled") || json_is_string(op_state, "finished");
        state.busy = state.busy || !finished;
        // Here an unfinished operation is also uncertain when its state is unknown or its lock is
        // gone; with the lock present, another state adds just busy.
        if (lane == Lane::work && codex && !finished) {
            state.uncertain = state.uncertain || json_is_string(op_state, "unknown") ||
                              !exists_or_throw(join_path(runtime, "operation.lock"));
        }
    }

    if (codex) {
        const nlohmann::json qualification =
            read_private_json(join_path(folder, "qualification.json")).value_or(nullptr);
        const nlohmann::json& binding_key = json_member(qualification, "bindingKey");
        const nlohmann::json& account_key = json_member(qualification, "accountKey");
        // modelQualified and toolsOff must be present and false: an absent one reads as null,
        // which does not equal false. get is reached after binding_key is known to be a string.
        state.verified =
            regular_owned_nonempty(join_path(lane_dir, "auth.json")) &&
            qualification_current(qualification, now) &&
            json_is_integer(json_member(qualification, "schemaVersion"), 1) &&
            json_member(qualification, "isolationVerified") == true &&
            json_member(qualification, "modelQualified") == false &&
            json_member(qualification, "toolsOff") == false && binding_key.is_string() &&
            binding_key_matches(binding, binding_key.get<std::string>()) && is_hex64(account_key);
        if (state.verified) state.account_key = account_key.get<std::string>();
    } else if (lane == Lane::personal) {
        if (const auto proof = read_private_json(join_path(folder, "signed-in.json"))) {
            // This proof has no expiry; it must just not be dated after now.
            const auto verified_at = json_timestamp(json_member(*proof, "verifiedAt"));
            state.verified =
                json_is_integer(json_member(*proof, "schemaVersion"), 1) &&
                json_is_string(json_member(*proof, "kind"), "personal") &&
                json_same(json_member(*proof, "id"), json_member(binding, "id")) &&
                json_same(json_member(*proof, "accountKey"), json_member(binding, "accountKey")) &&
                json_same(json_member(*proof, "configDir"), json_member(binding, "configDir")) &&
                verified_at && *verified_at <= now;
        }
    } else {
        // Records for models outside the catalog are ignored. The file name is the digest of the
        // model id as a JSON string, quotes included; one qualified model verifies the lane.
        for (const auto& model : quor_protocol::default_model_catalog()) {
            if (model.provider != "claude") continue;
            const std::string file = join_path(join_path(folder, "qualifications"),
                                               sha256_json_string(model.model_id) + ".json");
            const auto record = read_private_json(file);
            if (!record) continue;
            std::uint64_t started = 0;
            if (claude_model_qualified(*record, binding, model.model_id, now, started)) {
                state.qualified_models[model.model_id] = started;
            }
        }
        state.verified = !state.qualified_models.empty();
    }
    return state;
}

}  // namespace quor_providers
