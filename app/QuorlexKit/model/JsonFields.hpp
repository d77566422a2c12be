// The one JSON reader and writer layer of the model records: the three ways a key is read
// (required, strict optional, lenient), the lenient time readers, enumeration readers, nested
// records, all-or-nothing lists and maps, and the writer that keeps member order.
//
// Reading a record (throws DecodeError on a refusal, never on a lenient key):
//
//     Foo Foo::fromJson(const Json& value) {
//         ObjectReader in(value);  // refuses a non-object
//         Foo out;
//         // required: missing, null or mistyped refuses
//         out.id = in.required<std::string>("id");
//         // strict optional: missing or null is absent, mistyped refuses
//         out.epoch = in.optional<uint64_t>("epoch");
//         // lenient: anything unusable gives the fallback
//         out.title = in.lenientOr<std::string>("title", out.id);
//         out.project = in.lenientTrimmed("project").value_or("workspace");
//         out.kind = in.lenientEnum("kind", SessionKind::claude);  // case-folded
//         out.tier = in.lenient<ModelTier>("tier");  // strict enum, failure dropped
//         out.startedAt = in.decodeLenientTimestamp("started_at").value_or(0);
//         // lists: one bad element empties the list (lenient) or refuses (optionalOr)
//         out.pills = in.lenientOr<std::vector<StatusPill>>("status_pills", {});
//         out.sessions = in.optionalOr<std::vector<SessionSnapshot>>("sessions", {});
//         return out;
//     }
//
// A refusal is a DecodeError whose path names the key ("sessions[2].screen_epoch"); nested
// readers prepend their key or index as the error travels out. Records are any type with
// `static T fromJson(const Json&)` and `OrderedJson toJson() const`; enumerations with raw texts
// specialise EnumTraits. Texts are never made from numbers or booleans, nor booleans from
// numbers; integer fields take JSON integers only, range-checked to the field's width.
//
// Writing a record (absent optionals are left out, keys stay in the order they are put):
//
//     OrderedJson Foo::toJson() const {
//         ObjectWriter out;
//         out.put("id", id).putOptional("epoch", epoch).put("kind", kind);
//         return out.take();
//     }
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/enums.hpp"
#include "protocol/text.hpp"

namespace quorlex {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A record refused by its reader. The path is the JSON path of the offending key, empty when
// the value itself was refused. The message never quotes the input (it may carry secrets).
class DecodeError : public std::exception {
  public:
    explicit DecodeError(std::string message, std::string path = {});

    const std::string& path() const { return path_; }
    const std::string& message() const { return message_; }
    // "path: message", or the message alone at the top.
    const char* what() const noexcept override { return what_.c_str(); }

    void prependKey(std::string_view key);
    void prependIndex(std::size_t index);

  private:
    void rebuild();
    std::string message_;
    std::string path_;
    std::string what_;
};

// Raw texts of an enumeration, in declaration order. Specialise with
//     static constexpr std::array<std::pair<E, std::string_view>, N> cases{...};
// The wire enumerations take theirs from the protocol's table.
template <class E>
struct EnumTraits;

template <quor_protocol::WireEnum E>
struct EnumTraits<E> {
    static constexpr auto cases = [] {
        constexpr const auto& names = quor_protocol::WireNames<E>::names;
        std::array<std::pair<E, std::string_view>, names.size()> out{};
        for (std::size_t i = 0; i < names.size(); ++i) out[i] = {static_cast<E>(i), names[i]};
        return out;
    }();
};

template <class E>
concept RawEnum = std::is_enum_v<E> && requires {
    EnumTraits<E>::cases;
};

template <RawEnum E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [c, raw] : EnumTraits<E>::cases)
        if (c == value) return raw;
    return {};
}

// The case whose raw value equals the text exactly, letter case included.
template <RawEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [c, raw] : EnumTraits<E>::cases)
        if (raw == text) return c;
    return std::nullopt;
}

template <RawEnum E>
constexpr auto allCases() {
    constexpr auto& table = EnumTraits<E>::cases;
    std::array<E, table.size()> out{};
    for (std::size_t i = 0; i < table.size(); ++i) out[i] = table[i].first;
    return out;
}

// The internet date-time form: YYYY-MM-DDTHH:MM:SS then Z or +hh:mm / -hh:mm, no fraction.
std::optional<std::int64_t> parseInternetDateTime(std::string_view text);
// Writes an instant in UTC with Z ("1970-01-01T00:00:00Z" for 0).
std::string formatInternetDateTime(std::int64_t seconds);

// The time readers on one value (nullptr for a missing key); they never fail.
std::optional<std::int64_t> lenientTimestamp(const Json* value);
std::string lenientDateText(const Json* value);

template <class T>
concept JsonRecord = requires(const Json& j, const T& t) {
    { T::fromJson(j) } -> std::same_as<T>;
    { t.toJson() } -> std::convertible_to<OrderedJson>;
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T>
struct IsTextMap<std::map<std::string, T>> : std::true_type {};

template <class T>
struct Scalar : std::false_type {};
template <>
struct Scalar<std::string> : std::true_type {};
template <>
struct Scalar<bool> : std::true_type {};
template <>
struct Scalar<std::int64_t> : std::true_type {};
template <>
struct Scalar<std::uint64_t> : std::true_type {};
template <>
struct Scalar<std::uint32_t> : std::true_type {};
template <>
struct Scalar<std::uint16_t> : std::true_type {};
template <>
struct Scalar<double> : std::true_type {};

// Types read without exceptions: scalars, strict enumerations, and lists and maps of them.
template <class T>
struct NoThrow : std::bool_constant<Scalar<T>::value || RawEnum<T>> {};
template <class T>
struct NoThrow<std::vector<T>> : NoThrow<T> {};
template <class T>
struct NoThrow<std::map<std::string, T>> : NoThrow<T> {};

template <class T>
constexpr bool noThrowRead() {
    return NoThrow<T>::value;
}

const char* jsonTypeName(const Json& value);

template <class T>
constexpr const char* expectedName() {
    if constexpr (std::is_same_v<T, std::string>)
        return "text";
    else if constexpr (std::is_same_v<T, bool>)
        return "a boolean";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "a signed 64-bit integer";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "an unsigned 64-bit integer";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "an unsigned 32-bit integer";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "an unsigned 16-bit integer";
    else if constexpr (std::is_same_v<T, double>)
        return "a number";
    else if constexpr (RawEnum<T>)
        return "one of the enumeration's raw texts";
    else if constexpr (IsVector<T>::value)
        return "a list";
    else
        return "an object";
}

[[noreturn]] void throwMismatch(const Json& value, const char* expected);

inline bool readInto(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get_ref<const std::string&>();
    return true;
}
inline bool readInto(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get_ref<const Json::boolean_t&>();
    return true;
}
inline bool readInto(const Json& v, double& out) {
    if (v.is_number_float())
        out = v.get_ref<const Json::number_float_t&>();
    else if (v.is_number_unsigned())
        out = static_cast<double>(v.get_ref<const Json::number_unsigned_t&>());
    else if (v.is_number_integer())
        out = static_cast<double>(v.get_ref<const Json::number_integer_t&>());
    else
        return false;
    return true;
}
inline bool readInto(const Json& v, std::int64_t& out) {
    if (v.is_number_unsigned()) {
        auto u = v.get_ref<const Json::number_unsigned_t&>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get_ref<const Json::number_integer_t&>();
        return true;
    }
    return false;
}
template <class U>
requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool>) inline bool readInto(const Json& v,
                                                                                 U& out) {
    std::uint64_t u = 0;
    if (v.is_number_unsigned()) {
        u = v.get_ref<const Json::number_unsigned_t&>();
    } else if (v.is_number_integer()) {
        auto s = v.get_ref<const Json::number_integer_t&>();
        if (s < 0) return false;
        u = static_cast<std::uint64_t>(s);
    } else {
        return false;
    }
    if (u > std::numeric_limits<U>::max()) return false;
    out = static_cast<U>(u);
    return true;
}
template <RawEnum E>
inline bool readInto(const Json& v, E& out) {
    if (!v.is_string()) return false;
    auto found = fromRawValue<E>(v.get_ref<const std::string&>());
    if (!found) return false;
    out = *found;
    return true;
}
template <class T>
requires(noThrowRead<T>()) inline bool readInto(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return false;
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& element : v) {
        T item{};
        if (!readInto(element, item)) return false;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
}
template <class T>
requires(noThrowRead<T>()) inline bool readInto(const Json& v, std::map<std::string, T>& out) {
    if (!v.is_object()) return false;
    std::map<std::string, T> items;
    for (auto it = v.begin(); it != v.end(); ++it) {
        T item{};
        if (!readInto(it.value(), item)) return false;
        items.emplace_hint(items.end(), it.key(), std::move(item));
    }
    out = std::move(items);
    return true;
}

}  // namespace detail

// Reads one value as T, refusing with a DecodeError that carries the path inside the value.
template <class T>
T decodeValue(const Json& value) {
    if constexpr (detail::Scalar<T>::value || RawEnum<T>) {
        T out{};
        if (!detail::readInto(value, out)) detail::throwMismatch(value, detail::expectedName<T>());
        return out;
    } else if constexpr (detail::IsVector<T>::value) {
        using Element = typename T::value_type;
        if (!value.is_array()) detail::throwMismatch(value, "a list");
        T out;
        out.reserve(value.size());
        std::size_t index = 0;
        for (const auto& element : value) {
            try {
                out.push_back(decodeValue<Element>(element));
            } catch (DecodeError& error) {
                error.prependIndex(index);
                throw;
            }
            ++index;
        }
        return out;
    } else if constexpr (detail::IsTextMap<T>::value) {
        using Element = typename T::mapped_type;
        if (!value.is_object()) detail::throwMismatch(value, "an object");
        T out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            try {
                out.emplace_hint(out.end(), it.key(), decodeValue<Element>(it.value()));
            } catch (DecodeError& error) {
                error.prependKey(it.key());
                throw;
            }
        }
        return out;
    } else {
        static_assert(JsonRecord<T>,
                      "decodeValue needs a scalar, enumeration, list, map or record");
        return T::fromJson(value);
    }
}

// Reads a whole value as T; nullopt on refusal, with the refusal's text in `whyNot` when given.
template <class T>
std::optional<T> tryDecode(const Json& value, std::string* whyNot = nullptr) {
    try {
        return decodeValue<T>(value);
    } catch (const DecodeError& error) {
        if (whyNot) *whyNot = error.what();
        return std::nullopt;
    }
}

// A fixed set of distinct keys, each with its place, found by a hash of the key.
class MemberKeys {
  public:
    explicit MemberKeys(std::vector<std::string_view> keys);

    std::size_t size() const { return keys_.size(); }
    // The place of `key`; -1 when it is none of these.
    int find(std::string_view key) const {
        for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
            const int place = index_[i];
            if (place < 0 || keys_[static_cast<std::size_t>(place)] == key) return place;
        }
    }

  private:
    static std::size_t hash(std::string_view key) {
        std::size_t h = key.size();
        for (const char c : key) h = h * 31 + static_cast<unsigned char>(c);
        return h;
    }

    std::vector<std::string_view> keys_;
    std::vector<int> index_;
    std::size_t mask_ = 0;
};

// The members of one object under known keys, each in its place instead of in the object's
// tree, for a record read straight from a reply's text: a read finds them by the key's hash,
// without walking the tree. A place holding null is a missing member, as in a tree.
class MemberSlots {
  public:
    // `keys` outlives the slots.
    explicit MemberSlots(const MemberKeys& keys) : keys_(keys), values_(keys.size()) {}

    const MemberKeys& keys() const { return keys_; }
    Json& operator[](int place) { return values_[static_cast<std::size_t>(place)]; }
    const Json& operator[](int place) const { return values_[static_cast<std::size_t>(place)]; }
    void clear() {
        for (auto& value : values_) value = nullptr;
    }

  private:
    const MemberKeys& keys_;
    std::vector<Json> values_;
};

// The keyed reader of one JSON object, through which a record reads its fields.
class ObjectReader {
  public:
    // Refuses a value that is not an object.
    explicit ObjectReader(const Json& value);
    // The object's members under the slots' keys are in the slots, the rest in `value`.
    ObjectReader(const Json& value, const MemberSlots& slots);

    // The object's tree: without the members that are in slots.
    const Json& json() const { return object_; }

    // The value under the key; nullptr when the key is missing or holds null.
    const Json* get(std::string_view key) const {
        if (slots_) {
            if (const int place = slots_->keys().find(key); place >= 0) {
                const Json& value = (*slots_)[place];
                return value.is_null() ? nullptr : &value;
            }
        }
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    // Missing, null or mistyped refuses.
    template <class T>
    T required(std::string_view key) const {
        const Json* v = get(key);
        if (!v) throwMissing(key);
        return at<T>(*v, key);
    }

    // Missing or null is absent; mistyped refuses.
    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json* v = get(key);
        if (!v) return std::nullopt;
        return at<T>(*v, key);
    }

    // Missing or null gives the fallback; mistyped refuses.
    template <class T>
    T optionalOr(std::string_view key, std::type_identity_t<T> fallback) const {
        const Json* v = get(key);
        if (!v) return fallback;
        return at<T>(*v, key);
    }

    // Missing, null, mistyped, or any refusal inside a nested record or list, is absent.
    template <class T>
    std::optional<T> lenient(std::string_view key) const {
        const Json* v = get(key);
        if (!v) return std::nullopt;
        if constexpr (detail::noThrowRead<T>()) {
            T out{};
            if (detail::readInto(*v, out)) return out;
            return std::nullopt;
        } else {
            try {
                return decodeValue<T>(*v);
            } catch (const DecodeError&) {
                return std::nullopt;
            }
        }
    }

    template <class T>
    T lenientOr(std::string_view key, std::type_identity_t<T> fallback) const {
        auto read = lenient<T>(key);
        if (read) return std::move(*read);
        return fallback;
    }

    // A lenient text trimmed of white space; empty after trimming is absent.
    std::optional<std::string> lenientTrimmed(std::string_view key) const;

    // The enumeration's lenient reading: the folded text against the raw values, else fallback.
    template <RawEnum E>
    E lenientEnum(std::string_view key, E fallback) const {
        const Json* v = get(key);
        if (!v || !v->is_string()) return fallback;
        auto found = fromRawValue<E>(quor_protocol::fold_case(v->get_ref<const std::string&>()));
        return found ? *found : fallback;
    }

    // Integer, number, decimal text or internet date-time as whole seconds; never fails.
    std::optional<std::int64_t> decodeLenientTimestamp(std::string_view key) const {
        return lenientTimestamp(get(key));
    }
    // Text as sent, else a lenient timestamp as an internet date-time, else empty.
    std::string decodeLenientDateText(std::string_view key) const {
        return lenientDateText(get(key));
    }

  private:
    template <class T>
    static T at(const Json& v, std::string_view key) {
        if constexpr (detail::Scalar<T>::value || RawEnum<T>) {
            T out{};
            if (detail::readInto(v, out)) return out;
        }
        try {
            return decodeValue<T>(v);
        } catch (DecodeError& error) {
            error.prependKey(key);
            throw;
        }
    }
    [[noreturn]] static void throwMissing(std::string_view key);

    const Json& object_;
    const MemberSlots* slots_ = nullptr;
};

namespace detail {

template <class T>
OrderedJson toJsonValue(const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, double> || std::is_integral_v<T>) {
        return OrderedJson(value);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
        return OrderedJson(std::string(value));
    } else if constexpr (RawEnum<T>) {
        return OrderedJson(std::string(rawValue(value)));
    } else if constexpr (IsVector<T>::value) {
        OrderedJson out = OrderedJson::array();
        auto& items = out.get_ref<OrderedJson::array_t&>();
        items.reserve(value.size());
        for (const auto& element : value) items.push_back(toJsonValue(element));
        return out;
    } else if constexpr (IsTextMap<T>::value) {
        OrderedJson out = OrderedJson::object();
        auto& items = out.get_ref<OrderedJson::object_t&>();
        for (const auto& [k, v] : value) items.emplace(k, toJsonValue(v));
        return out;
    } else {
        return value.toJson();
    }
}

}  // namespace detail

// Builds one JSON object with its keys in the order they are put.
class ObjectWriter {
  public:
    ObjectWriter() : object_(OrderedJson::object()) {}

    template <class T>
    ObjectWriter& put(std::string_view key, const T& value) {
        append(key, detail::toJsonValue(value));
        return *this;
    }
    ObjectWriter& put(std::string_view key, const char* value) {
        append(key, OrderedJson(value));
        return *this;
    }
    ObjectWriter& putJson(std::string_view key, OrderedJson value) {
        append(key, std::move(value));
        return *this;
    }
    // Leaves the key out when the value is absent (never writes null).
    template <class T>
    ObjectWriter& putOptional(std::string_view key, const std::optional<T>& value) {
        if (value) append(key, detail::toJsonValue(*value));
        return *this;
    }

    OrderedJson take() { return std::move(object_); }

  private:
    // Keys of one record are distinct, so skip the ordered map's linear search for duplicates.
    void append(std::string_view key, OrderedJson value) {
        auto& map = object_.get_ref<OrderedJson::object_t&>();
        static_cast<OrderedJson::object_t::Container&>(map).emplace_back(std::string(key),
                                                                         std::move(value));
    }
    OrderedJson object_;
};

// Writes a record, list, map, enumeration or scalar as JSON.
template <class T>
OrderedJson encodeValue(const T& value) {
    return detail::toJsonValue(value);
}

}  // namespace quorlex
