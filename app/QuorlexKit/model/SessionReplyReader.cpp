// A session reply read in one pass over its text: the envelope and the record's small fields
// go into a tree for the usual readers, while the terminal's texts, most of a frame's bytes
// and values, move from the parser straight into the record.
#include <nlohmann/detail/input/json_sax.hpp>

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

// Builds the reply's tree, all but the terminal's texts of a result object, which are read
// as the lenient readers read them: any unusable value is the empty one, the last key wins.
class ReplyReader {
  public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    TerminalTexts texts;

    bool null() {
        return diverting() ? spoil() : forward([&] { return dom_.null(); });
    }
    bool boolean(bool v) {
        return diverting() ? spoil() : forward([&] { return dom_.boolean(v); });
    }
    bool number_integer(Json::number_integer_t v) {
        return diverting() ? spoil() : forward([&] { return dom_.number_integer(v); });
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return diverting() ? spoil() : forward([&] { return dom_.number_unsigned(v); });
    }
    bool number_float(Json::number_float_t v, const string_t& s) {
        return diverting() ? spoil() : forward([&] { return dom_.number_float(v, s); });
    }
    bool binary(binary_t& v) {
        return diverting() ? spoil() : forward([&] { return dom_.binary(v); });
    }

    bool string(string_t& v) {
        if (!diverting()) return forward([&] { return dom_.string(v); });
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

    bool start_object(std::size_t n) {
        if (diverting()) {
            spoilContainer();
            return true;
        }
        const bool result = resultNext_;
        resultNext_ = false;
        ++depth_;
        if (result && depth_ == 2) {
            inResult_ = true;
            texts = {};
        }
        return dom_.start_object(n);
    }
    bool end_object() {
        if (diverting()) return endDiverted();
        if (depth_ == 2) inResult_ = false;
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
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
        resultNext_ = false;
        ++depth_;
        return dom_.start_array(n);
    }
    bool end_array() {
        if (diverting()) return endDiverted();
        --depth_;
        return dom_.end_array();
    }

    bool key(string_t& k) {
        if (diverting()) return true;
        if (depth_ == 1 && root.is_object()) resultNext_ = k == "result";
        if (depth_ == 2 && inResult_) {
            field_ = fieldOf(k);
            if (field_ != Field::none) {
                divertedAt_ = depth_;
                // Whatever comes, the key now holds at least the empty value.
                clearTarget();
                return true;
            }
        }
        return dom_.key(k);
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

    template <class F>
    bool forward(F&& event) {
        resultNext_ = false;
        return event();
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

    nlohmann::detail::json_sax_dom_parser<Json> dom_{root, false};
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
    return decodeReply<SessionSnapshot>(method, reader.root, [&](SessionSnapshot& s) {
        s.screenLines = std::move(reader.texts.screenLines);
        s.screenStyles = std::move(reader.texts.screenStyles);
        s.ptyTail = std::move(reader.texts.ptyTail);
        s.tailState = std::move(reader.texts.tailState);
        clipTerminalTexts(s);
    });
}

}  // namespace quorlex
