// A session reply read in one pass over its text: the envelope and the record's small fields
// go into a tree for the usual readers, while the terminal's texts, most of a frame's bytes
// and values, move from the parser straight into the record.
#include <optional>

#include "model/PlainJsonReader.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/SessionSnapshot.hpp"
#include "protocol/holder_response.hpp"

namespace quorlex {

namespace {

struct TerminalTexts {
    std::vector<std::string> screenLines;
    std::vector<std::string> screenStyles;
    std::string ptyTail;
    std::string tailState;
};

// The result's members that the record reads, other than the terminal's texts.
const MemberKeys& resultKeys() {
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

// Builds the reply's tree as nlohmann's tree parser does (the last of repeated keys wins), but
// for a result object: the terminal's texts move straight into the record's texts, read as the
// lenient readers read them (any unusable value is the empty one), and the members the record
// reads go into slots instead of the result's tree.
class ReplyReader {
  public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    TerminalTexts texts;
    MemberSlots members{resultKeys()};
    // The last result is an object, with its members in `members` and the rest in its tree.
    bool slotted = false;

    bool null() { return diverting() ? spoil() : scalar(nullptr); }
    bool boolean(bool v) { return diverting() ? spoil() : scalar(v); }
    bool number_integer(Json::number_integer_t v) { return diverting() ? spoil() : scalar(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return diverting() ? spoil() : scalar(v); }
    bool number_float(Json::number_float_t v, const string_t&) {
        return diverting() ? spoil() : scalar(v);
    }
    bool binary(binary_t& v) { return diverting() ? spoil() : scalar(std::move(v)); }

    bool string(string_t& v) {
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
        if (diverting()) {
            spoilContainer();
            return true;
        }
        const bool result = resultNext_;
        ++depth_;
        if (result && depth_ == 2) {
            inResult_ = true;
            slotted = true;
            texts = {};
            members.clear();
        }
        open_.push_back(put(Json::value_t::object));
        return true;
    }
    bool end_object() {
        if (diverting()) return endDiverted();
        if (depth_ == 2) inResult_ = false;
        --depth_;
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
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
        return true;
    }
    bool end_array() {
        if (diverting()) return endDiverted();
        --depth_;
        open_.pop_back();
        return true;
    }

    bool key(string_t& k) {
        if (diverting()) return true;
        if (depth_ == 1 && root.is_object()) {
            resultNext_ = k == "result";
            // Whatever comes, it is the result now.
            if (resultNext_) slotted = false;
        }
        if (depth_ == 2 && inResult_) {
            field_ = fieldOf(k);
            if (field_ != Field::none) {
                divertedAt_ = depth_;
                // Whatever comes, the key now holds at least the empty value.
                clearTarget();
                return true;
            }
            if (const int place = members.keys().find(k); place >= 0) {
                member_ = &members[place];
                return true;
            }
        }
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
    std::string& text() { return field_ == Field::ptyTail ? texts.ptyTail : texts.tailState; }
    std::vector<std::string>& list() {
        return field_ == Field::screenLines ? texts.screenLines : texts.screenStyles;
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
        resultNext_ = false;
        if (open_.empty()) {
            root = Json(std::forward<V>(value));
            return &root;
        }
        if (Json& list = *open_.back(); list.is_array()) {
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

    // The open containers, innermost last, and where the value of the key just read goes.
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    std::size_t depth_ = 0;
    bool resultNext_ = false;
    bool inResult_ = false;
    Field field_ = Field::none;
    std::size_t divertedAt_ = 0;
    bool valid_ = false;
};

}  // namespace

SessionSnapshot SessionSnapshot::fromReplyText(std::string_view method, std::string_view text) {
    checkReplyBudget(method, text);
    std::optional<ReplyReader> reading(std::in_place);
    switch (readPlainJson(text, *reading)) {
        case PlainJsonRead::read:
            break;
        case PlainJsonRead::stopped:
            throwNotJson(method);
        case PlainJsonRead::leftToFullParser:
            reading.emplace();
            if (!Json::sax_parse(text, &*reading)) throwNotJson(method);
            break;
    }
    ReplyReader& reader = *reading;
    const auto readResult = [&](const Json& result) {
        if (!reader.slotted) return decodeValue<SessionSnapshot>(result);
        return SessionSnapshot::fromMembers(ObjectReader(result, reader.members));
    };
    return decodeReplyWith<SessionSnapshot>(
        method, reader.root, readResult, [&](SessionSnapshot& s) {
            s.screenLines = std::move(reader.texts.screenLines);
            s.screenStyles = std::move(reader.texts.screenStyles);
            s.ptyTail = std::move(reader.texts.ptyTail);
            s.tailState = std::move(reader.texts.tailState);
            clipTerminalTexts(s);
        });
}

}  // namespace quorlex
