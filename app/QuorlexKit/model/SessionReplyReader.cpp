// Session replies and the long poll's replies read in one pass over their text: the envelope
// and whatever is not a session go into a tree for the usual readers, while each session
// object's members go into slots, and the terminal's texts, most of a reply's bytes and values,
// move from the parser straight into the record.
#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <utility>

#include "model/CapturedSessions.hpp"
#include "model/PlainJsonReader.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/TerminalMembersReader.hpp"
#include "model/WorkspaceUpdate.hpp"
#include "protocol/holder_response.hpp"

namespace quorlex {

namespace {

// A session's members that the record reads, other than the terminal's texts.
const MemberKeys& sessionKeys() {
    static const MemberKeys keys({
        "id",
        "title",
        "conversation_title",
        "project",
        "workspace",
        "cwd",
        "kind",
        "provider",
        "model",
        "effort",
        "native_effort",
        "profile_id",
        "current_writer",
        "device_id",
        "device_label",
        "state",
        "screen_state",
        "has_terminal_draft",
        "provider_turn",
        "provider_excerpt",
        "screen_epoch",
        "terminal_foreground_pgid",
        "pid",
        "holder_pid",
        "started_at",
        "last_output_at",
        "ended_at",
        "exit_code",
        "exit_signal",
        "holder_lost",
        "rate_limit",
        "status_pills",
        "progress",
        "pr",
        "project_continuation",
        "continued_from_session_id",
        "paired_session_id",
        "active_prompt",
        "pending_question_count",
        "queued_prompts",
        "turns",
        "workspace_output_revision",
        "frame_range",
        "terminal_modes",
    });
    return keys;
}

// One step from the root to a value: a member's key, or a place in a list.
struct Step {
    std::string key;
    bool inList = false;
    std::size_t index = 0;  // of the list's value now read
    std::size_t next = 0;   // of the list's next value
};

// Where session objects stand: keys from the root, "*" for any place in a list.
using Place = std::span<const std::string_view>;

bool matches(Place place, const std::vector<Step>& path) {
    if (place.size() != path.size()) return false;
    for (std::size_t i = 0; i < place.size(); ++i) {
        if (place[i] == "*" ? !path[i].inList : path[i].inList || path[i].key != place[i])
            return false;
    }
    return true;
}

// The value the steps lead to in `root`, when it is an object.
const Json* objectAt(const Json& root, const std::vector<Step>& path) {
    const Json* at = &root;
    for (const Step& step : path) {
        if (step.inList) {
            if (!at->is_array() || step.index >= at->size()) return nullptr;
            at = &(*at)[step.index];
        } else {
            if (!at->is_object()) return nullptr;
            const auto found = at->find(step.key);
            if (found == at->end()) return nullptr;
            at = &*found;
        }
    }
    return at->is_object() ? at : nullptr;
}

}  // namespace

// A session object read apart: where it stood, its members under the record's keys, and its
// terminal's texts. The rest of its members stay in its place in the tree.
struct CapturedSession {
    struct Texts {
        std::vector<std::string> screenLines;
        std::vector<std::string> screenStyles;
        std::string ptyTail;
        std::string tailState;
    };
    std::vector<Step> path;
    MemberSlots members{sessionKeys()};
    Texts texts;
    // Read without a tree; the slots then hold neither.
    std::optional<TerminalFrameRange> frameRange;
    std::optional<SessionTerminalModes> terminalModes;
    bool frameRangeRead = false;
    bool terminalModesRead = false;
};

namespace {

// Builds the reply's tree as nlohmann's tree parser does (the last of repeated keys wins), but
// for the objects that stand at one of `places`: their terminal's texts move straight into the
// capture's texts, read as the lenient readers read them (any unusable value is the empty one),
// and the members the record reads go into the capture's slots instead of the object's tree.
class SessionObjectsReader {
  public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // With `readsTerminalMembers`, a session's frame range and terminal modes are read without a
    // tree; a value of another shape then stops the read, and `refusedShape` tells so.
    SessionObjectsReader(std::span<const Place> places, bool readsTerminalMembers)
        : places_(places), readsTerminalMembers_(readsTerminalMembers) {}

    bool refusedShape() const { return refusedShape_; }

    Json root;
    // In the order of the text: of two at one place, the later one stands.
    std::deque<CapturedSession> captures;

    bool null() {
        if (nested_) return follow(terminal_.other());
        return diverting() ? spoil() : scalar(nullptr);
    }
    bool boolean(bool v) {
        if (nested_) return follow(terminal_.boolean(v));
        return diverting() ? spoil() : scalar(v);
    }
    bool number_integer(Json::number_integer_t v) {
        if (nested_) return follow(terminal_.negative(v));
        return diverting() ? spoil() : scalar(v);
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        if (nested_) return follow(terminal_.number(v));
        return diverting() ? spoil() : scalar(v);
    }
    bool number_float(Json::number_float_t v, const string_t&) {
        if (nested_) return follow(terminal_.other());
        return diverting() ? spoil() : scalar(v);
    }
    bool binary(binary_t& v) {
        if (nested_) return follow(terminal_.other());
        return diverting() ? spoil() : scalar(std::move(v));
    }

    bool string(string_t& v) {
        if (nested_) return follow(terminal_.string(v));
        if (!diverting()) return scalar(std::move(v));
        if (depth_ == divertedAt_ && isText(field_)) {
            text() = std::move(v);
            field_ = Field::none;
        } else if (depth_ == divertedAt_ + 1 && valid_) {
            list().push_back(std::move(v));
        } else {
            return spoil();
        }
        return true;
    }

    bool start_object(std::size_t) {
        if (nested_) return follow(terminal_.startObject());
        if (diverting()) {
            spoilContainer();
            return true;
        }
        ++depth_;
        open_.push_back(put(Json::value_t::object));
        if (capture_) return true;
        if (std::any_of(places_.begin(), places_.end(),
                        [&](Place place) { return matches(place, path_); })) {
            capture_ = &captures.emplace_back();
            capture_->path = path_;
            capturedAt_ = depth_;
        } else {
            path_.emplace_back();
        }
        return true;
    }
    bool end_object() {
        if (nested_) return follow(terminal_.endObject());
        if (diverting()) return endDiverted();
        if (capture_ && depth_ == capturedAt_)
            capture_ = nullptr;
        else if (!capture_)
            path_.pop_back();
        --depth_;
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (nested_) return follow(terminal_.startArray());
        if (diverting()) {
            if (depth_ == divertedAt_ && !isText(field_)) {
                list().clear();
                valid_ = true;
                ++depth_;
            } else {
                spoilContainer();
            }
            return true;
        }
        ++depth_;
        open_.push_back(put(Json::value_t::array));
        if (!capture_) path_.push_back(Step{{}, true});
        return true;
    }
    bool end_array() {
        if (nested_) return follow(terminal_.endArray());
        if (diverting()) return endDiverted();
        if (!capture_) path_.pop_back();
        --depth_;
        open_.pop_back();
        return true;
    }

    bool key(string_t& k) {
        if (nested_) return follow(terminal_.key(k));
        if (diverting()) return true;
        if (capture_ && depth_ == capturedAt_) {
            if (readsTerminalMembers_) {
                using Kind = TerminalMembersReader::Kind;
                if (k == "frame_range") return beginTerminal(Kind::frameRange);
                if (k == "terminal_modes") return beginTerminal(Kind::terminalModes);
            }
            field_ = fieldOf(k);
            if (field_ != Field::none) {
                divertedAt_ = depth_;
                // Whatever comes, the key now holds at least the empty value.
                clearTarget();
                return true;
            }
            if (const int place = sessionKeys().find(k); place >= 0) {
                member_ = &capture_->members[place];
                return true;
            }
        }
        if (!capture_) path_.back().key = k;
        member_ = &open_.back()->get_ref<Json::object_t&>()[std::move(k)];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    enum class Field { none, screenLines, screenStyles, ptyTail, tailState };

    static Field fieldOf(std::string_view key) {
        if (key == "screen_lines") return Field::screenLines;
        if (key == quor_protocol::kScreenStyles) return Field::screenStyles;
        if (key == "pty_tail") return Field::ptyTail;
        if (key == quor_protocol::kTailState) return Field::tailState;
        return Field::none;
    }
    static bool isText(Field f) { return f == Field::ptyTail || f == Field::tailState; }

    bool diverting() const { return field_ != Field::none; }

    bool beginTerminal(TerminalMembersReader::Kind kind) {
        terminal_.begin(kind);
        nested_ = true;
        return true;
    }
    bool follow(TerminalMembersReader::Step step) {
        using S = TerminalMembersReader::Step;
        if (step == S::refused) {
            refusedShape_ = true;
            return false;
        }
        if (step == S::done) {
            nested_ = false;
            if (terminal_.kind() == TerminalMembersReader::Kind::frameRange) {
                capture_->frameRange = terminal_.takeFrameRange();
                capture_->frameRangeRead = true;
            } else {
                capture_->terminalModes = terminal_.takeTerminalModes();
                capture_->terminalModesRead = true;
            }
        }
        return true;
    }
    std::string& text() {
        return field_ == Field::ptyTail ? capture_->texts.ptyTail : capture_->texts.tailState;
    }
    std::vector<std::string>& list() {
        return field_ == Field::screenLines ? capture_->texts.screenLines
                                            : capture_->texts.screenStyles;
    }

    // Places a value where the tree's parser would, and returns it: the root, the end of the
    // open list, or under the key just read. A value only follows its key, so the container
    // that holds an open one never grows while it is open.
    template <class V>
    bool scalar(V&& value) {
        put(std::forward<V>(value));
        return true;
    }
    template <class V>
    Json* put(V&& value) {
        if (open_.empty()) {
            root = Json(std::forward<V>(value));
            return &root;
        }
        if (Json& list = *open_.back(); list.is_array()) {
            if (!capture_) path_.back().index = path_.back().next++;
            auto& items = list.get_ref<Json::array_t&>();
            items.emplace_back(std::forward<V>(value));
            return &items.back();
        }
        *member_ = Json(std::forward<V>(value));
        return member_;
    }

    void clearTarget() {
        if (isText(field_)) {
            text().clear();
        } else {
            list().clear();
        }
        valid_ = false;
    }
    // A value the lenient reader would not take: the key keeps the empty value. A scalar at
    // the key's own level ends it.
    bool spoil() {
        clearTarget();
        if (depth_ == divertedAt_) field_ = Field::none;
        return true;
    }
    void spoilContainer() {
        clearTarget();
        ++depth_;
    }
    bool endDiverted() {
        --depth_;
        if (depth_ == divertedAt_) field_ = Field::none;
        return true;
    }

    std::span<const Place> places_;
    // The open containers, innermost last, and where the value of the key just read goes.
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    // The steps to the innermost open container outside a session object.
    std::vector<Step> path_;
    CapturedSession* capture_ = nullptr;  // the session object open now
    std::size_t capturedAt_ = 0;          // its depth
    std::size_t depth_ = 0;
    Field field_ = Field::none;
    std::size_t divertedAt_ = 0;
    bool valid_ = false;
    bool readsTerminalMembers_ = false;
    TerminalMembersReader terminal_;
    bool nested_ = false;  // a value goes to `terminal_`
    bool refusedShape_ = false;
};

thread_local const CapturedSessions* currentCaptures = nullptr;

// The reply's tree with its session objects read apart, decoded as `R` by the tree readers.
template <class R>
R readReply(std::string_view method, std::string_view text, std::span<const Place> places) {
    checkReplyBudget(method, text);
    std::optional<SessionObjectsReader> reading(std::in_place, places, true);
    PlainJsonRead outcome = readPlainJson(text, *reading);
    if (outcome == PlainJsonRead::stopped && reading->refusedShape()) {
        reading.emplace(places, false);
        outcome = readPlainJson(text, *reading);
    }
    switch (outcome) {
        case PlainJsonRead::read:
            break;
        case PlainJsonRead::stopped:
            throwNotJson(method);
        case PlainJsonRead::leftToFullParser:
            reading.emplace(places, false);
            if (!Json::sax_parse(text, &*reading)) throwNotJson(method);
            break;
    }
    CapturedSessions captured(reading->root, reading->captures);
    const CapturedSessions::InUse use(captured);
    return decodeReply<R>(method, reading->root);
}

}  // namespace

CapturedSessions::CapturedSessions(const Json& root, std::deque<CapturedSession>& captures) {
    for (auto& capture : captures)
        if (const Json* at = objectAt(root, capture.path)) at_[at] = &capture;
}

CapturedSessions::InUse::InUse(const CapturedSessions& captured)
    : outer_(std::exchange(currentCaptures, &captured)) {}

CapturedSessions::InUse::~InUse() {
    currentCaptures = outer_;
}

std::optional<SessionSnapshot> CapturedSessions::read(const Json& value) {
    if (!currentCaptures) return std::nullopt;
    const auto found = currentCaptures->at_.find(&value);
    if (found == currentCaptures->at_.end()) return std::nullopt;
    CapturedSession& capture = *found->second;
    SessionSnapshot s = SessionSnapshot::fromMembers(ObjectReader(value, capture.members));
    // A session is read once: its texts move into the record.
    s.screenLines = std::move(capture.texts.screenLines);
    s.screenStyles = std::move(capture.texts.screenStyles);
    s.ptyTail = std::move(capture.texts.ptyTail);
    s.tailState = std::move(capture.texts.tailState);
    if (capture.frameRangeRead) s.frameRange = std::move(capture.frameRange);
    if (capture.terminalModesRead) s.terminalModes = std::move(capture.terminalModes);
    clipTerminalTexts(s);
    return s;
}

SessionSnapshot SessionSnapshot::fromReplyText(std::string_view method, std::string_view text) {
    static constexpr std::string_view result[] = {"result"};
    static constexpr Place places[] = {result};
    return readReply<SessionSnapshot>(method, text, places);
}

WorkspaceUpdate WorkspaceUpdate::fromReplyText(std::string_view method, std::string_view text) {
    static constexpr std::string_view listed[] = {"result", "sessions", "*"};
    static constexpr std::string_view full[] = {"result", "full", "sessions", "*"};
    static constexpr std::string_view changed[] = {"result", "changes", "sessions", "*"};
    static constexpr std::string_view rows[] = {"result", "changes", "rows", "*", "session"};
    static constexpr Place places[] = {listed, full, changed, rows};
    return readReply<WorkspaceUpdate>(method, text, places);
}

}  // namespace quorlex
