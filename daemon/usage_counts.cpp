// Transcript token counts in steps on the worker pool, kept in the store between steps.
#include "daemon/usage_counts.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "daemon/log.hpp"
#include "model/JsonFields.hpp"

namespace quord {

namespace {

using quorlex::ObjectReader;
using quorlex::ObjectWriter;
using Reply = TranscriptUsageScan::Reply;

// ---- The stored record of a count ------------------------------------------------------------

struct StoredReply {
    std::string id;  // empty for the sum
    Reply figures;
    // The id is optional because toJson leaves it out for the sum. The four figures are required:
    // a record lacking one fails to decode, and scanOf then gives up the whole stored count.
    static StoredReply fromJson(const Json& value) {
        const ObjectReader in(value);
        return {in.optionalOr<std::string>("id", ""),
                {in.required<std::uint64_t>("input"), in.required<std::uint64_t>("output"),
                 in.required<std::uint64_t>("cache_read"),
                 in.required<std::uint64_t>("cache_write")}};
    }
    OrderedJson toJson() const {
        ObjectWriter out;
        if (!id.empty()) out.put("id", id);
        out.put("input", figures.input)
            .put("output", figures.output)
            .put("cache_read", figures.cacheRead)
            .put("cache_write", figures.cacheWrite);
        return out.take();
    }
};

// Gives TranscriptTokens a JSON form. The keys of fromJson and toJson must stay in step: a
// required key that is renamed on one side makes each kept count unreadable, so its transcript is
// counted from the start again.
struct StoredTokens {
    TranscriptTokens tokens;
    static StoredTokens fromJson(const Json& value) {
        const ObjectReader in(value);
        StoredTokens out;
        auto& t = out.tokens;
        t.total = in.required<std::uint64_t>("total");
        t.input = in.required<std::uint64_t>("input");
        t.output = in.required<std::uint64_t>("output");
        t.cacheRead = in.required<std::uint64_t>("cache_read");
        t.cacheWrite = in.required<std::uint64_t>("cache_write");
        // These two may be absent, and stay absent after a round trip instead of turning into zero
        // or an empty text.
        t.reasoning = in.optional<std::uint64_t>("reasoning");
        t.model = in.optional<std::string>("model");
        t.any = in.required<bool>("any");
        return out;
    }
    OrderedJson toJson() const {
        const auto& t = tokens;
        ObjectWriter out;
        out.put("total", t.total)
            .put("input", t.input)
            .put("output", t.output)
            .put("cache_read", t.cacheRead)
            .put("cache_write", t.cacheWrite)
            .putOptional("reasoning", t.reasoning)
            .putOptional("model", t.model)
            .put("any", t.any);
        return out.take();
    }
};

// The inverse of scanOf. The run and the path say whose count it is, the file's identity and
// position are fields of their own, and the rest of the scan goes into one JSON object. A new
// field of the scan has to be added in both functions, or it is lost at a restart.
StoredUsageScan storedOf(const UsageRun& run, const TranscriptFile& file,
                         const TranscriptUsageScan& scan) {
    std::vector<StoredReply> recent;
    for (const auto& [id, figures] : scan.recent) recent.push_back({id, figures});
    ObjectWriter counts;
    counts.put("skipping", scan.skipping)
        .put("caught_up", scan.caughtUp)
        .put("tail_hash", scan.tailHash)
        .put("tokens", StoredTokens{scan.tokens})
        .put("sum", StoredReply{"", scan.sum})
        .put("recent", recent)
        .put("anonymous", scan.anonymous)
        .putOptional("conversation_id", scan.conversationId);
    return {run.sessionId, run.startedAt, file.path, scan.device, scan.inode, scan.size,
            scan.offset, counts.take()};
}

// Absent when the record cannot be read: the count then starts over.
std::optional<TranscriptUsageScan> scanOf(const StoredUsageScan& stored) {
    try {
        const ObjectReader in(stored.counts);
        TranscriptUsageScan scan;
        scan.device = stored.device;
        scan.inode = stored.inode;
        scan.size = static_cast<std::size_t>(stored.size);
        scan.offset = static_cast<std::size_t>(stored.offset);
        scan.skipping = in.required<bool>("skipping");
        scan.caughtUp = in.required<bool>("caught_up");
        scan.tailHash = in.required<std::uint64_t>("tail_hash");
        scan.tokens = in.required<StoredTokens>("tokens").tokens;
        scan.sum = in.required<StoredReply>("sum").figures;
        for (auto& r : in.required<std::vector<StoredReply>>("recent"))
            scan.recent.emplace_back(std::move(r.id), r.figures);
        // More replies than the scan may hold means the record does not fit this scan's limit, so
        // it is refused whole and not cut down.
        if (scan.recent.size() > TranscriptUsageScan::kRecentReplies) return std::nullopt;
        scan.anonymous = in.required<std::int64_t>("anonymous");
        scan.conversationId = in.optional<std::string>("conversation_id");
        // The position can't lie beyond the size noted with it: offset 120 with size 100 is
        // refused.
        if (scan.offset > scan.size) return std::nullopt;
        return scan;
    } catch (const quorlex::DecodeError&) {
        return std::nullopt;
    }
}

// ---- One step ------------------------------------------------------------------------------

struct Step {
    TranscriptUsageScan scan;
    bool failed = false;
};

// Runs on a worker thread, so it works on its own copy of the scan and hands the advanced one
// back. An RpcError becomes the failed flag and travels as a value; another exception goes through
// the pool to readSteps and ends its loop.
Step readStep(const TranscriptFile& file, TranscriptUsageScan scan) {
    Step out;
    try {
        readTranscriptUsage(file, scan, kUsageStepBytes);
    } catch (const RpcError&) {
        out.failed = true;
    }
    out.scan = std::move(scan);
    return out;
}

// The file at `path` is the one `scan` read to its end, as it stood then.
bool unchangedSince(const TranscriptUsageScan& scan, const std::string& path) {
    // lstat doesn't follow a link, so a symbolic link at the path counts as a change. A file read
    // to its end at 4096 bytes and since grown to 4196 differs in size, and known() then asks for
    // another step.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_dev) == scan.device &&
           static_cast<std::uint64_t>(st.st_ino) == scan.inode &&
           static_cast<std::size_t>(st.st_size) == scan.size;
}

}  // namespace

// What is known of one transcript of one run, shared by the map, the waiting callers and the
// readSteps coroutine. Workers get copies of the file and the scan, never this object, so its
// fields change only between steps.
struct UsageCounts::Count {
    UsageRun run;
    TranscriptFile file;
    TranscriptUsageScan scan;
    bool known = false;    // a step has read the file, or the store had its count
    bool failed = false;   // the last step could not read it
    bool reading = false;  // steps are being run
    // Steps begun and ended, and the step some caller waits for.
    std::uint64_t started = 0, ended = 0, wanted = 0;
    std::vector<std::shared_ptr<asio::steady_timer>> waiters;

    UsageReading figures() const {
        UsageReading out;
        // A failed step hides earlier figures too: the caller gets no tokens and complete stays
        // false.
        if (!known || failed) return out;
        out.tokens = scan.tokens;
        out.thread = scan.conversationId;
        out.complete = scan.caughtUp;
        return out;
    }
    // Failure settles a count as well; otherwise readSteps would go on reading an unreadable file
    // without end.
    bool settled() const { return failed || scan.caughtUp; }
    void wake() {
        // The list is emptied before the timers are cancelled. A woken caller whose step has not
        // ended yet adds a new timer in stepEnded.
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto& t : waiting) t->cancel();
    }
};

UsageCounts::UsageCounts(asio::io_context& io, WorkerPool& pool, Store& store)
    : io_(io), pool_(pool), store_(store) {}

std::shared_ptr<UsageCounts::Count> UsageCounts::countOf(const UsageRun& run,
                                                         const TranscriptFile& file) {
    // The line feeds keep the parts apart: session "a" started at 12 and session "a1" started at 2
    // would otherwise share the beginning "a12".
    const std::string key = run.sessionId + "\n" + std::to_string(run.startedAt) + "\n" + file.path;
    auto& c = counts_[key];
    if (c) return c;
    // The lookup above has already put an empty pointer in the map, and c refers to that slot, so
    // this fills it. The store is asked only this once for each key; when it fails or has nothing
    // usable, the entry stays and its count begins anew.
    c = std::make_shared<Count>();
    c->run = run;
    c->file = file;
    try {
        if (auto stored = store_.loadUsageScan(run.sessionId, run.startedAt, file.path))
            if (auto scan = scanOf(*stored)) {
                c->scan = std::move(*scan);
                c->known = true;
            }
    } catch (const StoreError& e) {
        logLine("the kept count of a transcript cannot be read: " + std::string(e.what()));
    }
    return c;
}

asio::awaitable<UsageReading> UsageCounts::count(UsageRun run, TranscriptFile file, int steps,
                                                 std::chrono::milliseconds wait) {
    // One deadline for all the steps together, not one for each.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto c = countOf(run, file);
    // A step already running may have begun before what the caller wrote.
    std::uint64_t need = c->started + 1;
    for (int i = 0; i < steps && !stopping_; ++i) {
        // Only ever raised, so a caller that needs an earlier step can't take back what another
        // waits for. With started 3 and ended 2, need is 4: step 3 is under way and does not
        // count. Once step 4 has ended, the next pass asks for step 5.
        c->wanted = std::max(c->wanted, need);
        readOn(c);
        const bool ended = co_await stepEnded(c, need, deadline);
        if (!ended || c->settled()) break;
        need = c->ended + 1;
    }
    co_return c->figures();
}

UsageReading UsageCounts::known(const UsageRun& run, const TranscriptFile& file) {
    auto c = countOf(run, file);
    UsageReading out = c->figures();
    // Three things must hold: the last step reached the end, no step is under way, and the file
    // still looks as it did then.
    out.complete = out.complete && !c->reading && unchangedSince(c->scan, file.path);
    if (!out.complete) {
        // Without a higher wanted a settled count would run no step. With started, ended and
        // wanted all at 5, wanted becomes 6 and readSteps goes round once more.
        c->wanted = std::max(c->wanted, c->started + 1);
        readOn(c);
    }
    return out;
}

void UsageCounts::stop() {
    // Set before the waiters are woken, so that they see it and leave stepEnded instead of waiting
    // again.
    stopping_ = true;
    for (auto& [key, c] : counts_) c->wake();
}

// Keeps at most one readSteps running for a count. A loop already running needs no second one, as
// it checks the raised wanted after its current step.
void UsageCounts::readOn(const std::shared_ptr<Count>& c) {
    if (c->reading || stopping_) return;
    // Set here and not in the coroutine, which may not have begun when the caller reaches
    // stepEnded; that would find nothing reading and return at once.
    c->reading = true;
    asio::co_spawn(io_, readSteps(c), asio::detached);
}

asio::awaitable<void> UsageCounts::readSteps(std::shared_ptr<Count> c) {
    // Goes on while a step asked for has not ended or the file's end is not reached, so the rest
    // of a long file is read even after the callers have left.
    while (!stopping_ && (c->ended < c->wanted || !c->settled())) {
        // Raised before the work is handed over: a caller that arrives during the read then asks
        // for the following step.
        ++c->started;
        Step step;
        try {
            // Named first: gcc 12 destroys a closure made inside a co_await expression twice.
            auto reading = pool_.run([file = c->file, scan = c->scan] { return readStep(file, scan); });
            step = co_await std::move(reading);
        } catch (const std::exception&) {
            break;  // the pool has stopped
        }
        // The results are in place before ended rises, and ended rises before the waiters wake, so
        // a caller that sees its step ended also sees its figures.
        c->scan = std::move(step.scan);
        c->failed = step.failed;
        c->known = true;
        ++c->ended;
        keep(*c);
        c->wake();
    }
    // Cleared before the last wake, so that a caller whose step never came to an end stops
    // waiting.
    c->reading = false;
    c->wake();
}

// False when the deadline came first.
asio::awaitable<bool> UsageCounts::stepEnded(std::shared_ptr<Count> c, std::uint64_t step,
                                             std::chrono::steady_clock::time_point deadline) {
    while (c->ended < step && c->reading && !stopping_) {
        auto t = std::make_shared<asio::steady_timer>(io_, deadline);
        c->waiters.push_back(t);
        // A cancelled wait brings an error code, and the loop then checks whether the step has
        // ended. No error means the timer ran out.
        const auto [ec] = co_await t->async_wait(awaitTuple());
        if (!ec) co_return false;  // woken steps cancel the wait; the deadline ends it
    }
    co_return c->ended >= step;
}

// A failed read deletes the stored count, so a restart doesn't go on from a position in a file
// that could not be read. A store error is only logged: the count in memory stays good.
void UsageCounts::keep(const Count& c) {
    try {
        if (c.failed)
            store_.deleteUsageScan(c.run.sessionId, c.run.startedAt, c.file.path);
        else
            store_.saveUsageScan(storedOf(c.run, c.file, c.scan));
    } catch (const StoreError& e) {
        logLine("the count of a transcript was not kept: " + std::string(e.what()));
    }
}

}  // namespace quord
