// Records described by their members' names, read straight from the text by the strict reader
// with no value tree between.
//
// What our own programs write (holder replies, the metadata file), read at every key of a
// frame's reply: an absent or null member keeps the field's default, since a holder of an older
// build may still be running; an unknown member is skipped; a member of the wrong type or out of
// the field's range refuses the whole record with StrictJsonError.
//
//     constexpr Member<FrameCursor> kCursor[] = {
//         {"offset", read_field<&FrameCursor::offset>}, ...};
//     FrameCursor c = read_record(reader, kCursor);
//
// Records whose refusals are fixed texts (the account records): each member also says whether
// it may be absent, the members' order is the array form's, and the strict reader's read_struct
// refuses missing, repeated and mistyped members with its texts; null only where the field is
// optional.
//
//     constexpr auto kWindow = strict_record<RateWindow>("RateWindow",
//         strict<&RateWindow::used_percent>("used_percent", Presence::required),
//         strict<&RateWindow::reset_at>("reset_at", Presence::defaulted));
//     constexpr auto kEntry = strict_record<Entry>("Entry",
//         strict<&Entry::window, kWindow>("window", Presence::optional), ...);
//     read_strict_record(reader, kEntry, entry);
#pragma once

#include <array>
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
inline constexpr bool is_member_value_v =
    std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t> ||
    std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::int32_t> ||
    std::is_same_v<T, std::vector<std::string>>;

template <class T>
T member_value(JsonReader& in) {
    if constexpr (std::is_same_v<T, std::string>) {
        return in.read_string();
    } else if constexpr (std::is_same_v<T, bool>) {
        return in.read_bool();
    } else if constexpr (std::is_same_v<T, double>) {
        return in.read_f64();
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

// ---- records with fixed refusal texts ----------------------------------------------------

template <class Record>
struct StrictMember {
    std::string_view name;
    Presence presence;
    void (*read)(JsonReader&, Record&);
};

template <class Record, std::size_t N>
struct StrictRecord {
    std::string_view name;  // as the refusals name it: "struct Name"
    StrictMember<Record> members[N];
};

// A record's members in the order of its array form.
template <class Record, class... Members>
constexpr StrictRecord<Record, sizeof...(Members)> strict_record(std::string_view name,
                                                                 Members... members) {
    return {name, {members...}};
}

template <class Record, std::size_t N>
void read_strict_record(JsonReader& in, const StrictRecord<Record, N>& record, Record& out) {
    std::array<FieldSpec, N> fields;
    for (std::size_t i = 0; i < N; ++i)
        fields[i] = {record.members[i].name, record.members[i].presence};
    out = {};
    in.read_struct(record.name, fields,
                   [&](std::size_t f, JsonReader& r) { record.members[f].read(r, out); });
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A member's value, null only where the field is optional; a record of its own as `nested`
// describes it.
template <class T, const auto&... nested>
void read_strict_value(JsonReader& in, T& out) {
    if constexpr (IsOptional<T>::value) {
        if (in.consume_null()) {
            out.reset();
            return;
        }
        typename T::value_type value{};
        read_strict_value<typename T::value_type, nested...>(in, value);
        out = std::move(value);
    } else if constexpr (sizeof...(nested) == 1) {
        read_strict_record(in, nested..., out);
    } else {
        out = member_value<T>(in);
    }
}

template <auto Field, const auto&... nested>
void strict_field(JsonReader& in, typename RecordOf<decltype(Field)>::type& record) {
    using Value = std::remove_reference_t<decltype(record.*Field)>;
    read_strict_value<Value, nested...>(in, record.*Field);
}

// The member `name`, filling `Field`.
template <auto Field>
constexpr StrictMember<typename RecordOf<decltype(Field)>::type> strict(std::string_view name,
                                                                        Presence presence) {
    return {name, presence, strict_field<Field>};
}

// The member `name`, a record of its own that `nested` describes, filling `Field`.
template <auto Field, const auto& nested>
constexpr StrictMember<typename RecordOf<decltype(Field)>::type> strict(std::string_view name,
                                                                        Presence presence) {
    return {name, presence, strict_field<Field, nested>};
}

}  // namespace quor_protocol
