// A record written straight as compact JSON text, the text ObjectWriter's tree dumps to. A
// record that names its members once, in `writeMembers` over either writer, gets both: the
// tree where a caller edits or embeds it, the text for the replies on a hot path, where
// building the tree and then dumping it costs several times the text.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "model/JsonFields.hpp"
#include "protocol/json_writer.hpp"

namespace quorlex {

template <class T>
concept WritesMembers = requires(const T& record, ObjectWriter& out) { record.writeMembers(out); };

template <class T>
struct RecordList : std::false_type {};
template <class T>
struct RecordList<std::vector<T>> : std::bool_constant<WritesMembers<T>> {};

class TextObjectWriter {
  public:
    explicit TextObjectWriter(quor_protocol::JsonTextWriter& out) : out_(out) {}

    template <class T>
    TextObjectWriter& put(std::string_view key, const T& value) {
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                      std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, bool> ||
                      (std::is_integral_v<T> && !std::is_same_v<T, char>)) {
            out_.member(key, value);
        } else if constexpr (RawEnum<T>) {
            out_.member(key, rawValue(value));
        } else if constexpr (WritesMembers<T>) {
            out_.object(key, [&] {
                TextObjectWriter inner(out_);
                value.writeMembers(inner);
            });
        } else if constexpr (RecordList<T>::value) {
            out_.objects(key, value.size(), [&](std::size_t i) {
                TextObjectWriter inner(out_);
                value[i].writeMembers(inner);
            });
        } else if constexpr (detail::IsVector<T>::value) {
            if (value.empty())
                out_.json(key, "[]");
            else
                out_.json(key, detail::toJsonValue(value).dump());
        } else {
            // Numbers with a fraction and the rarer records: the tree's own dump.
            out_.json(key, detail::toJsonValue(value).dump());
        }
        return *this;
    }
    TextObjectWriter& put(std::string_view key, const char* value) {
        out_.member(key, value);
        return *this;
    }
    template <class T>
    TextObjectWriter& putOptional(std::string_view key, const std::optional<T>& value) {
        if (value) put(key, *value);
        return *this;
    }

  private:
    quor_protocol::JsonTextWriter& out_;
};

// The record's compact JSON text, as its tree's dump gives it. Where a text is not well-formed
// UTF-8 the tree's dump is taken, to refuse it as it always has.
template <WritesMembers T>
std::string jsonText(const T& record, std::size_t reserve = 512) {
    std::string text;
    text.reserve(reserve);
    quor_protocol::JsonTextWriter out(text);
    TextObjectWriter members(out);
    record.writeMembers(members);
    out.finish();
    if (!out.exact()) return record.toJson().dump();
    return text;
}

}  // namespace quorlex
