// Typed members for the readers of what our own programs write (holder replies, the metadata
// file), read straight from the text by the strict reader with no value tree between: a frame's
// reply is read at every key. An absent or null member keeps the field's default, since a
// holder of an older build may still be running; an unknown member is skipped; a member of the
// wrong type or out of the field's range refuses the whole record with StrictJsonError.
//
//     constexpr Member<FrameCursor> kCursor[] = {
//         {"offset", read_field<&FrameCursor::offset>}, ...};
//     FrameCursor c = read_record(reader, kCursor);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "protocol/strict_json.hpp"

namespace quor_protocol {

template <class T>
T member_value(JsonReader& in) {
    if constexpr (std::is_same_v<T, std::string>) {
        return in.read_string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return in.read_bool();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return in.read_u64();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        return in.read_u32();
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        return in.read_u16();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return in.read_i32();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        T out;
        in.read_seq("a sequence", [&out](JsonReader& e) { out.push_back(e.read_string()); });
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no reading for this member type");
    }
}

// The member's value, unless it is null.
template <class T>
void read_member(JsonReader& in, T& field) {
    if (!in.consume_null()) field = member_value<T>(in);
}
template <class T>
void read_member(JsonReader& in, std::optional<T>& field) {
    if (!in.consume_null()) field = member_value<T>(in);
}

// A word of the wire; one this build does not know refuses the record.
template <class E>
void read_word(JsonReader& in, std::string_view name, E& field,
               std::optional<E> (*from_wire)(std::string_view)) {
    if (in.consume_null()) return;
    const auto found = from_wire(in.read_string());
    if (!found) in.fail("`" + std::string(name) + "` is not a known word");
    field = *found;
}

// One member of a record: its name and how its value goes into the record.
template <class Record>
struct Member {
    std::string_view name;
    void (*read)(JsonReader&, Record&);
};

template <class T>
struct RecordOf;
template <class Record, class Field>
struct RecordOf<Field Record::*> {
    using type = Record;
};

// One object as the record `members` describe.
template <class Record, std::size_t N>
Record read_record(JsonReader& in, const Member<Record> (&members)[N]) {
    Record record{};
    in.read_map("a map", [&](const std::string& name, JsonReader& r) {
        for (const auto& m : members)
            if (m.name == name) return m.read(r, record);
        r.skip_value();
    });
    return record;
}

// A member read as its field's type.
template <auto Field, class Record = typename RecordOf<decltype(Field)>::type>
void read_field(JsonReader& in, Record& record) {
    read_member(in, record.*Field);
}

// A member that is a record of its own, as `members` describe it.
template <auto Field, const auto& Members, class Record = typename RecordOf<decltype(Field)>::type>
void read_nested(JsonReader& in, Record& record) {
    if (!in.consume_null()) record.*Field = read_record(in, Members);
}

}  // namespace quor_protocol
