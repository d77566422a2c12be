// The provider's turn behind each prompt of a transcript page: when it began, when the
// program ended it and how many tokens it used. Claude Code ends a turn with a timing record
// and streams each request's reply over several records; Codex names every turn and closes
// it with an event of the same id.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "daemon/transcript.hpp"
#include "model/SessionMessagePage.hpp"

namespace quord {

std::optional<std::int64_t> transcriptTimeMs(std::string_view stamp) {
    if (auto ms = quorlex::parseMessageTimeMs(stamp)) return ms;
    // An offset written with a colon: read as the same offset without one.
    const auto n = stamp.size();
    if (n < 25 || stamp[n - 3] != ':' || (stamp[n - 6] != '+' && stamp[n - 6] != '-')) return std::nullopt;
    std::string plain(stamp);
    plain.erase(n - 3, 1);
    return quorlex::parseMessageTimeMs(plain);
}

namespace {

// Whole records read forward from an offset; an oversized record is passed over and a last
// one without its line feed is left unread, as it is still being written.
class ForwardRecords {
  public:
    ForwardRecords(int fd, std::size_t from, std::size_t size, std::size_t budget)
        : fd_(fd), pos_(from), until_(std::min(size, from + budget)), size_(size) {}

    // Whether the budget ended the reading before the file did.
    bool cut() const { return pos_ >= until_ && until_ < size_; }

    // The next record; false at the end of what may be read.
    bool next(std::string& line) {
        for (;;) {
            if (const auto nl = buffer_.find('\n', head_); nl != std::string::npos) {
                const bool whole = !skipping_;
                skipping_ = false;
                if (whole) line.assign(buffer_, head_, nl - head_);
                head_ = nl + 1;
                if (whole) return true;
                continue;
            }
            if (buffer_.size() - head_ > kMaxTranscriptRecord) {
                skipping_ = true;
                buffer_.clear();
                head_ = 0;
            }
            if (!fill()) return false;
        }
    }

  private:
    bool fill() {
        if (pos_ >= until_) return false;
        buffer_.erase(0, head_);
        head_ = 0;
        const std::size_t n = std::min(kStep, until_ - pos_);
        const std::size_t old = buffer_.size();
        buffer_.resize(old + n);
        const ssize_t got = ::pread(fd_, buffer_.data() + old, n, static_cast<off_t>(pos_));
        if (got <= 0) {
            buffer_.resize(old);
            return false;
        }
        buffer_.resize(old + static_cast<std::size_t>(got));
        pos_ += static_cast<std::size_t>(got);
        return true;
    }

    static constexpr std::size_t kStep = 64u << 10;
    int fd_;
    std::size_t pos_, until_, size_;
    std::string buffer_;
    std::size_t head_ = 0;
    bool skipping_ = false;
};

const Json* member(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() ? &*it : nullptr;
}

std::string textAt(const Json& j, std::initializer_list<const char*> path) {
    const Json* at = &j;
    for (const char* key : path) {
        if (!at->is_object() || !(at = member(*at, key))) return {};
    }
    return at->is_string() ? at->get<std::string>() : std::string();
}

std::uint64_t count(const Json& o, const char* key) {
    const Json* v = o.is_object() ? member(o, key) : nullptr;
    return v && v->is_number_unsigned() ? v->get<std::uint64_t>() : 0;
}

std::optional<std::int64_t> recordTime(const Json& j) { return transcriptTimeMs(textAt(j, {"timestamp"})); }

// What one walk of a turn has learnt so far.
struct TurnWalk {
    quorlex::ProviderTurn turn;
    std::map<std::string, std::uint64_t> replies;  // Claude: tokens of each request's reply
    std::string id;                                // Codex: the turn's own id
    bool told = false;  // something beyond the start is known
};

enum class Step { goOn, stop };

bool promptRecord(const std::string& line, TranscriptDialect dialect) {
    const auto m = transcriptMessageOf(line, dialect);
    return m && m->role == "user";
}

Step claudeRecord(const std::string& line, const Json& j, TurnWalk& walk) {
    const std::string type = textAt(j, {"type"});
    if (type == "system" && textAt(j, {"subtype"}) == "turn_duration") {
        walk.turn.ended_at_ms = recordTime(j);
        walk.told = walk.told || walk.turn.ended_at_ms.has_value();
        return Step::stop;
    }
    if (type == "user") return promptRecord(line, TranscriptDialect::claude) ? Step::stop : Step::goOn;
    if (type != "assistant") return Step::goOn;
    const Json* message = member(j, "message");
    const Json* usage = message && message->is_object() ? member(*message, "usage") : nullptr;
    if (!usage || !usage->is_object()) return Step::goOn;
    // One request's reply streams over several records: the last one counts.
    std::string request = textAt(j, {"requestRef"});
    if (request.empty()) request = textAt(j, {"requestId"});
    if (request.empty()) request = textAt(*message, {"id"});
    if (request.empty()) request = "#" + std::to_string(walk.replies.size());
    walk.replies[request] = count(*usage, "input_tokens") + count(*usage, "output_tokens");
    walk.told = true;
    return Step::goOn;
}

Step codexRecord(const std::string& line, const Json& j, TurnWalk& walk) {
    const std::string type = textAt(j, {"type"});
    const Json* payload = member(j, "payload");
    if (!payload || !payload->is_object()) return Step::goOn;
    const std::string turn = textAt(*payload, {"turn_id"});
    const bool ours = walk.id.empty() || turn.empty() || turn == walk.id;
    if (type == "event_msg") {
        const std::string event = textAt(*payload, {"type"});
        if ((event == "task_complete" || event == "turn_complete" || event == "turn_aborted") && ours) {
            walk.turn.ended_at_ms = recordTime(j);
            walk.told = walk.told || walk.turn.ended_at_ms.has_value();
            return Step::stop;
        }
        if ((event == "task_started" || event == "turn_started") && !ours) return Step::stop;
        return Step::goOn;
    }
    if (type == "token_usage_record" && !walk.id.empty() && turn == walk.id) {
        if (const Json* used = member(*payload, "turn_token_usage"); used && used->is_object()) {
            walk.turn.tokens = count(*used, "input_tokens") + count(*used, "output_tokens");
            walk.told = true;
        }
        return Step::goOn;
    }
    // Without turn ids the next prompt is the next turn.
    if (walk.id.empty() && promptRecord(line, TranscriptDialect::codex)) return Step::stop;
    return Step::goOn;
}

// The turn the prompt record at `offset` began; none when the record is not a prompt or
// the transcript tells nothing of its turn but the start.
std::optional<quorlex::ProviderTurn> turnFrom(int fd, std::size_t offset, std::size_t size,
                                              TranscriptDialect dialect) {
    ForwardRecords records(fd, offset, size, kMaxPageScanBytes);
    std::string line;
    if (!records.next(line)) return std::nullopt;
    const auto prompt = Json::parse(line, nullptr, false);
    const auto start = prompt.is_object() ? recordTime(prompt) : std::nullopt;
    if (!start) return std::nullopt;
    TurnWalk walk;
    walk.turn.started_at_ms = *start;
    if (dialect == TranscriptDialect::codex) {
        walk.id = textAt(prompt, {"payload", "internal_chat_message_metadata_passthrough", "turn_id"});
        walk.told = !walk.id.empty();
    }
    bool stopped = false;
    while (!stopped && records.next(line)) {
        const auto j = Json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        const Step step = dialect == TranscriptDialect::claude ? claudeRecord(line, j, walk)
                                                               : codexRecord(line, j, walk);
        stopped = step == Step::stop;
    }
    if (!walk.replies.empty()) {
        std::uint64_t tokens = 0;
        for (const auto& [request, used] : walk.replies) tokens += used;
        walk.turn.tokens = tokens;
    }
    if (!stopped && records.cut()) return std::nullopt;  // too long a turn to tell
    // A turn still running at the end of the file is known by its start alone.
    if (!walk.told && stopped) return std::nullopt;
    return walk.turn;
}

}  // namespace

void readPromptTurns(int fd, std::size_t size, TranscriptDialect dialect,
                     std::vector<TranscriptMessage>& messages) {
    for (auto& m : messages) {
        if (m.role != "user") continue;
        char* end = nullptr;
        const auto offset = std::strtoull(m.id.c_str(), &end, 10);
        if (m.id.empty() || *end != '\0') continue;
        m.turn = turnFrom(fd, static_cast<std::size_t>(offset), size, dialect);
    }
}

}  // namespace quord
