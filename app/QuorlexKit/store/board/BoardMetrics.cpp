/*
 * Turns the daemon's analytics and usage replies into typed values and back, and keeps the last
 * replies on disk. Decoding is strict: a missing required field, a mistyped one or a bad row
 * throws DecodeError, and no partial reply comes out. What toJson writes to a file is later read
 * by the same fromJson, so the two must change together. boardMetricsKey supplies the first part
 * of the file name, and read and write run the blocking file work on a worker, under the folder's
 * lock.
 */
#include "store/board/BoardMetrics.hpp"
#include "store/board/BoardUsageRevision.hpp"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "client/WorkerPools.hpp"
#include "protocol/uuid.hpp"
#include "sys/private_files.hpp"

namespace quorlex::store {

namespace fs = std::filesystem;

// Wall-clock time rather than a steady clock, because saved times are compared across launches. It
// can step backwards when the system clock is set, which readIn allows for.
double systemSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Only the id and channel must be present; the whole value is kept beside them, so fields this
// code does not know survive a trip to disk and back.
BoardMetricRow BoardMetricRow::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id"), in.required<std::string>("channel"), value};
}

namespace {

// The typed keys of an analytics row and of a usage run: one mistyped key refuses the reply.
void checkAnalyticsRow(const ObjectReader& in) {
    // The values read here are dropped: the calls are made for their type check alone. An absent
    // key passes, a key of the wrong type throws.
    for (const char* key : {"updated_at", "completed_at", "terminal_at", "runtime_seconds",
                            "estimate_seconds", "tokens", "api_usd_micros", "turns", "subagents",
                            "attempt_window_seconds", "attempts"})
        in.optional<std::uint64_t>(key);
    for (const char* key : {"usage_coverage", "runtime_coverage", "runtime_basis"})
        in.optional<std::string>(key);
    in.optional<std::vector<std::string>>("models");
}

BoardMetricRow analyticsRow(const Json& value) {
    auto row = BoardMetricRow::fromJson(value);
    checkAnalyticsRow(ObjectReader(value));
    return row;
}

// Every row of the list at `key` or none: one row that does not read refuses the reply.
template <class Row>
std::vector<Row> rows(const Json& value, std::string_view key, Row (*read)(const Json&)) {
    std::vector<Row> out;
    const ObjectReader in(value);
    const Json* list = in.get(key);
    // A missing list is an error and not an empty one, so a malformed reply cannot pass for a
    // board without tasks or runs.
    if (!list) throw DecodeError("is missing", std::string(key));
    if (!list->is_array()) throw DecodeError("is not a list", std::string(key));
    out.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        try {
            out.push_back(read((*list)[i]));
        } catch (DecodeError& e) {
            // Each prepend goes in front of the path so far, so the index must come before the
            // key: a bad id in the third task is reported under tasks, then 2, then id.
            e.prependIndex(i);
            e.prependKey(key);
            throw;
        }
    }
    return out;
}

template <class Row>
Json rowsJson(const std::vector<Row>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(r.toJson());
    return out;
}

}  // namespace

BoardAnalyticsReply BoardAnalyticsReply::fromJson(const Json& value) {
    return {rows(value, "tasks", analyticsRow), ObjectReader(value).required<bool>("complete")};
}

BoardUsageRun BoardUsageRun::fromJson(const Json& value) {
    const ObjectReader in(value);
    BoardUsageRun run;
    run.id = in.required<std::string>("id");
    run.channel = in.required<std::string>("channel");
    run.startedMs = in.optional<std::uint64_t>("started_at_ms");
    run.endedMs = in.optional<std::uint64_t>("ended_at_ms");
    run.tokens = in.optional<std::uint64_t>("tokens");
    run.micros = in.optional<std::uint64_t>("api_usd_micros");
    if (const auto split = in.optional<std::vector<std::vector<std::uint64_t>>>("token_hours_utc")) {
        run.hours.reserve(split->size());
        for (const auto& entry : *split) {
            // The first entry that is not a pair ends the split but not the run.
            // [[0,5],[3600],[7200,1]] leaves hours with (0,5) alone and hoursShaped false, while
            // the token total and times stay usable.
            if (entry.size() != 2) {
                run.hoursShaped = false;
                break;
            }
            run.hours.emplace_back(entry[0], entry[1]);
        }
    }
    run.partial = in.required<bool>("partial");
    return run;
}

Json BoardUsageRun::toJson() const {
    Json out{{"id", id}, {"channel", channel}, {"partial", partial}};
    const auto put = [&](const char* key, const std::optional<std::uint64_t>& v) {
        if (v) out[key] = *v;
    };
    put("started_at_ms", startedMs);
    put("ended_at_ms", endedMs);
    put("tokens", tokens);
    put("api_usd_micros", micros);
    // An empty but well-formed split is left out, since absent and empty both read back as no
    // hours. The example in fromJson is written as [[0,5],[]], which reads back to the same hours
    // and the same false flag.
    if (!hours.empty() || !hoursShaped) {
        Json split = Json::array();
        for (const auto& [hour, count] : hours) split.push_back(Json::array({hour, count}));
        // An entry that was not a pair, so that the copy reads back as the reply did.
        if (!hoursShaped) split.push_back(Json::array());
        out["token_hours_utc"] = std::move(split);
    }
    return out;
}

Json BoardAnalyticsReply::toJson() const {
    return {{"tasks", rowsJson(tasks)}, {"complete", complete}};
}

// Numbers start at 1, leaving 0 for a default-built reply. The counter is atomic because replies
// are decoded off the main thread. It starts again with each launch, so a revision means nothing
// outside the running process.
std::uint64_t nextUsageRevision() {
    static std::atomic<std::uint64_t> revisions{0};
    return ++revisions;
}

BoardUsageReply BoardUsageReply::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The revision is drawn here and not read from the JSON, so a disk copy gets a new one too. As
    // it takes part in ==, two decodes of the same JSON compare unequal.
    return {nextUsageRevision(), rows(value, "runs", BoardUsageRun::fromJson), in.required<std::int64_t>("unavailable_tasks"),
            in.required<bool>("complete")};
}

Json BoardUsageReply::toJson() const {
    return {{"runs", rowsJson(runs)}, {"unavailable_tasks", unavailableTasks}, {"complete", complete}};
}

// The parts are hashed in a fixed order, so any change to their order or encoding gives existing
// files names that are no longer looked up. The channels count in the order the scope lists them.
// Both a changed channel list and a changed bearer token lead to another file.
std::optional<std::string> boardMetricsKey(const BoardInsightScope& scope,
                                           const WorkspaceConnection& connection,
                                           const std::string& socketPath) {
    const auto present = [](const std::optional<std::string>& t) { return t && !t->empty(); };
    if (!scope.live || connection.isPreview()) return std::nullopt;
    if (scope.mode == "vercel" && !present(scope.tenant) && !present(scope.url))
        return std::nullopt;
    if (!present(scope.registeredHost) || scope.name.empty() || scope.actor.empty())
        return std::nullopt;
    const auto text = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(); };
    Json parts = {text(scope.registeredHost), scope.mode, scope.actor, scope.name,
                  text(scope.url), text(scope.tenant)};
    if (scope.boardID) parts.push_back(*scope.boardID);
    if (connection.isLocal()) {
        parts.push_back("socket");
        parts.push_back(socketPath);
    } else {
        // Only its digest reaches the file name.
        parts.push_back("remote");
        parts.push_back(connection.endpoint);
        parts.push_back(connection.bearerToken);
    }
    for (const auto& c : scope.channels) parts.push_back(c);
    std::string encoded;
    // Slashes are written as \/ before hashing, so a/b enters the digest as a\/b. This is part of
    // the key format: without it every key holding a slash, such as one with a socket path, would
    // change.
    for (char c : parts.dump()) encoded += c == '/' ? std::string("\\/") : std::string(1, c);
    const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(encoded),
                                                 QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

// ---- Disk ------------------------------------------------------------------------------------

std::optional<BoardMetricsDisk::Entry> BoardMetricsDisk::readIn(Folder& folder,
                                                                const std::string& name, double now) {
    // Reads and writes share this lock, so a read in this process cannot meet a file halfway
    // through the pruning in writeIn.
    std::lock_guard lock(folder.serial);
    const std::string path = folder.directory + "/" + name;
    struct stat st {};
    // The size is checked before any read, and max_bytes caps the read itself in case the file
    // grew in between.
    if (::stat(path.c_str(), &st) != 0 || st.st_size > maxBytes) return std::nullopt;
    std::string bytes;
    quor_sys::PrivateReadOptions limit;
    limit.max_bytes = static_cast<std::size_t>(maxBytes);
    if (quor_sys::read_private_file(path, bytes, limit)) return std::nullopt;
    try {
        const Json value = Json::parse(bytes);
        const ObjectReader in(value);
        const Json* reply = in.get("reply");
        if (!reply || !reply->is_object()) return std::nullopt;
        // The file counts seconds from 2001: a saved value of 0 becomes 978307200 here.
        Entry entry{in.required<double>("saved") + referenceEpoch, *reply};
        const double age = now - entry.saved;
        // A negative age means the clock was set back after the save; such a copy is refused, as
        // is one exactly a day old.
        if (age < 0 || age >= maxAge) return std::nullopt;
        return entry;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void BoardMetricsDisk::writeIn(Folder& folder, const Entry& entry, const std::string& name) {
    std::lock_guard lock(folder.serial);
    const std::string& directory = folder.directory;
    std::string bytes;
    try {
        bytes = Json{{"saved", entry.saved - referenceEpoch}, {"reply", entry.reply}}.dump();
    } catch (const std::exception&) {
        return;
    }
    if (static_cast<std::int64_t>(bytes.size()) > maxBytes) return;
    if (quor_sys::make_private_dir(directory)) return;
    // Pruning follows only a successful write, so a failed one removes no older copy.
    if (quor_sys::write_private_file(directory + "/" + name, bytes,
                                     quor_protocol::random_uuid_text().substr(0, 8)))
        return;

    struct Candidate {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Candidate> candidates;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(directory, ec)) {
        // Task and usage files are counted together: a scope that has both takes two of the twelve
        // places, so six such scopes fit.
        if (item.path().extension() != ".json") continue;
        std::error_code dateError;
        const auto modified = fs::last_write_time(item.path(), dateError);
        // A file whose date cannot be read is left out of the list and so is not removed in this
        // pass.
        if (!dateError) candidates.push_back({item.path(), modified});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.modified > b.modified; });
    // With the newest first, everything from index 12 on goes: of 14 files, the two oldest. A
    // removal that fails is ignored, and the next write tries again.
    for (std::size_t i = maxFiles; i < candidates.size(); ++i) fs::remove(candidates[i].path, ec);
}

QCoro::Task<std::optional<BoardMetricsDisk::Entry>> BoardMetricsDisk::read(std::string name,
                                                                           double now) {
    auto reading = client::onWorker(client::WorkPriority::utility,
                                    [folder = folder_, name, now] { return readIn(*folder, name, now); });
    co_return co_await std::move(reading);
}

QCoro::Task<void> BoardMetricsDisk::write(Entry entry, std::string name) {
    auto writing = client::onWorker(client::WorkPriority::utility,
                                    [folder = folder_, entry, name] { writeIn(*folder, entry, name); });
    co_await std::move(writing);
}

}  // namespace quorlex::store
