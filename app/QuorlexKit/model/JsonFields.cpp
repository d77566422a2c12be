// The shared reader layer's out-of-line parts: refusal paths, the lenient trimmed text, and
// the internet date-time parser and formatter behind the lenient time readers.
#include "model/JsonFields.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "protocol/text.hpp"

namespace quorlex {

// Message and path are kept apart so the path can still grow while the error travels outward;
// what_ is rebuilt after each change.
DecodeError::DecodeError(std::string message, std::string path)
    : message_(std::move(message)), path_(std::move(path)) {
    rebuild();
}

void DecodeError::rebuild() {
    what_ = path_.empty() ? message_ : path_ + ": " + message_;
}

// Called from the innermost level outward. For "slug" in the third entry of "teams", the path
// grows from "slug" to "[2].slug" and then "teams[2].slug". No dot is put before a bracket.
void DecodeError::prependKey(std::string_view key) {
    std::string joined(key);
    if (!path_.empty() && path_.front() != '[') joined += '.';
    path_ = joined + path_;
    rebuild();
}

void DecodeError::prependIndex(std::size_t index) {
    std::string joined = "[" + std::to_string(index) + "]";
    if (!path_.empty() && path_.front() != '[') joined += '.';
    path_ = joined + path_;
    rebuild();
}

namespace {

// Counts days from 1970-01-01, negative before it. Years are taken to begin in March, which puts
// the leap day last. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080;
// 584388 + 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds down for negative years too. Plain division would give era 0 for y = -1, and the
    // unsigned yoe would wrap.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Does no bounds check: the caller must ensure that pos + count lies within s. On failure out may
// hold a partial number.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

std::optional<std::int64_t> wholeDecimal(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    for (char c : body)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars accepts a leading minus but not a plus, so the plus is removed. "+42" gives 42,
    // while "+-5" has already failed the digit check. Overflow gives no value.
    std::string_view number = text.front() == '+' ? text.substr(1) : text;
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::int64_t> parseInternetDateTime(std::string_view s) {
    // Only these two lengths fit the accepted forms, with Z or with a numeric offset, so
    // fractional seconds are refused. The check also keeps every fixed index below within the
    // text.
    if (s.size() != 20 && s.size() != 25) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits(s, 0, 4, year) || !digits(s, 5, 2, month) || !digits(s, 8, 2, day) ||
        !digits(s, 11, 2, hour) || !digits(s, 14, 2, minute) || !digits(s, 17, 2, second))
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    int lastDay = monthDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    if (day > lastDay || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::int64_t offset = 0;
    if (s.size() == 20) {
        if (s[19] != 'Z') return std::nullopt;
    } else {
        if ((s[19] != '+' && s[19] != '-') || s[22] != ':') return std::nullopt;
        int oh, om;
        if (!digits(s, 20, 2, oh) || !digits(s, 23, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted at the end:
        // 12:00:00+02:00 has offset 7200 and becomes 10:00:00 UTC.
        offset = (oh * 3600 + om * 60) * (s[19] == '-' ? -1 : 1);
    }
    std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string formatInternetDateTime(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rem = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a borrowed day: -1 becomes day -1
    // with 86399 seconds left, which is 1969-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    // Civil date from days since 1970 (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    // Reverses daysFromCivil, again with years from March. For day 0, z is 719468, era 4, doe
    // 135080, yoe 369, doy 306 and mp 10, giving 1 January; the final (m <= 2) lifts 1969 to 1970.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);

    char buffer[64];
    // The sign stays outside the padding, so year -5 prints as "-0005". parseInternetDateTime
    // reads back only years 0000 to 9999.
    std::string year = std::to_string(y < 0 ? -y : y);
    if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
    std::snprintf(buffer, sizeof buffer, "%s%s-%02u-%02uT%02d:%02d:%02dZ", y < 0 ? "-" : "",
                  year.c_str(), m, d, static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                  static_cast<int>(rem % 60));
    return buffer;
}

std::optional<std::int64_t> lenientTimestamp(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    std::int64_t whole = 0;
    // The integer reading comes first, so a value it accepts never passes through a double, which
    // cannot hold every 64-bit integer.
    if (detail::readInto(*value, whole)) return whole;
    if (value->is_number()) {
        double number = 0;
        detail::readInto(*value, number);
        // 2^63 as a double; the range is [-2^63, 2^63).
        constexpr double limit = 9223372036854775808.0;
        // Converting a double outside the integer's range is undefined behaviour, so the limits
        // are tested before the cast. The upper one is excluded because 2^63 itself does not fit.
        if (!std::isfinite(number) || number < -limit || number >= limit) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(number));
    }
    if (!value->is_string()) return std::nullopt;
    const auto& text = value->get_ref<const std::string&>();
    // Decimal text is tried before the date form: "20240101" is a count of seconds, not a day in
    // 2024.
    if (auto decimal = wholeDecimal(text)) return decimal;
    return parseInternetDateTime(text);
}

// Text is returned unchanged even if it is no date. Numbers are formatted in UTC, so 0 gives
// "1970-01-01T00:00:00Z"; what cannot be read gives empty text.
std::string lenientDateText(const Json* value) {
    if (value && value->is_string()) return value->get_ref<const std::string&>();
    if (auto seconds = lenientTimestamp(value)) return formatInternetDateTime(*seconds);
    return {};
}

namespace detail {

const char* jsonTypeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::string:
            return "text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "an object";
        case Json::value_t::number_float:
            return "a fractional number";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "an integer";
        default:
            return "an unsupported value";
    }
}

// Always throws, with an empty path for outer levels to fill. The wording of expected steers the
// message: "integer" turns an integer value into "out of range", and "raw text" turns a string
// into "another text", so rewording an expectation can change both.
void throwMismatch(const Json& value, const char* expected) {
    std::string_view want(expected);
    std::string message = "expected " + std::string(want) + ", found ";
    if (value.is_number_integer() && want.find("integer") != std::string_view::npos)
        message += "an integer out of range";
    else if (value.is_string() && want.find("raw text") != std::string_view::npos)
        message += "another text";
    else
        message += jsonTypeName(value);
    throw DecodeError(std::move(message));
}

}  // namespace detail

ObjectReader::ObjectReader(const Json& value) : object_(value) {
    if (!value.is_object()) detail::throwMismatch(value, "an object");
}

// Delegates first, so a value that is not an object is refused before slots are considered. Only
// the address of slots is kept, so slots must outlive the reader's use of them.
ObjectReader::ObjectReader(const Json& value, const MemberSlots& slots) : ObjectReader(value) {
    slots_ = &slots;
}

// Builds a hash table from key to its place in the list. The keys are views, so their text must
// outlive this object.
MemberKeys::MemberKeys(std::vector<std::string_view> keys) : keys_(std::move(keys)) {
    // At most half full, so a probe ends soon.
    std::size_t size = 1;
    while (size < 2 * keys_.size() + 1) size *= 2;
    // -1 marks a free slot. The size is a power of two, so masking replaces a remainder: 3 keys
    // need at least 7 slots and get 8, with mask 7. No keys still leave one free slot.
    index_.assign(size, -1);
    mask_ = size - 1;
    // A taken slot sends the key to the next one, wrapping at the end; a free slot always exists,
    // so the search ends.
    for (std::size_t place = 0; place < keys_.size(); ++place) {
        std::size_t i = hash(keys_[place]) & mask_;
        while (index_[i] >= 0) i = (i + 1) & mask_;
        index_[i] = static_cast<int>(place);
    }
}

// A missing key, a value that is not text and text of whitespace alone all give no value, without
// an error.
std::optional<std::string> ObjectReader::lenientTrimmed(std::string_view key) const {
    const Json* v = get(key);
    if (!v || !v->is_string()) return std::nullopt;
    auto trimmed = quor_protocol::trim_unicode_whitespace(v->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The key becomes the innermost part of the path, ready for outer levels to prepend theirs.
void ObjectReader::throwMissing(std::string_view key) {
    throw DecodeError("required value is missing or null", std::string(key));
}

}  // namespace quorlex
