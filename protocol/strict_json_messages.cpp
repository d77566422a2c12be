// The strict reader's refusals and the texts they are made of, worded as callers expect them.
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "protocol/strict_json.hpp"
#include "protocol/utf8.hpp"

namespace quor_protocol {

// ---- refusal ---------------------------------------------------------------------------

StrictJsonError::StrictJsonError(std::string message)
    : std::runtime_error(message), message_(std::move(message)) {}

StrictJsonError::StrictJsonError(std::string message, std::size_t line, std::size_t column)
    : std::runtime_error(message + position_suffix(line, column)),
      message_(std::move(message)),
      has_position_(true),
      line_(line),
      column_(column) {}

std::string position_suffix(std::size_t line, std::size_t column) {
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// ---- message pieces --------------------------------------------------------------------

std::string describe_float(double value) {
    // Shortest digits that read back, written out without an exponent.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ec == std::errc() ? res.ptr : buf);
    std::string text;
    const std::size_t e = sci.find('e');
    if (e == std::string::npos) {
        text = sci;  // nan or inf
    } else {
        std::string mantissa = sci.substr(0, e);
        const int exponent = std::stoi(sci.substr(e + 1));
        const bool negative = !mantissa.empty() && mantissa[0] == '-';
        std::string digits;
        for (char c : mantissa) {
            if (c >= '0' && c <= '9') digits.push_back(c);
        }
        const int point = exponent + 1;  // digits before the decimal point
        std::string plain;
        if (point <= 0) {
            plain = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            plain = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        } else {
            plain = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                    digits.substr(static_cast<std::size_t>(point));
        }
        text = (negative ? "-" : "") + plain;
    }
    if (text.find('.') == std::string::npos && e != std::string::npos) text += ".0";
    return "floating point `" + text + "`";
}

std::string describe_string(std::string_view text) {
    std::string out = "string \"";
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\0':
                out += "\\0";
                ++i;
                continue;
            default:
                break;
        }
        std::uint32_t cp = c;
        std::size_t len = 1;
        if (c >= 0x80) {
            len = utf8::utf8_sequence(text, i);
            if (len == 0) {  // not valid UTF-8: show the byte as a replacement character
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            for (std::size_t k = 1; k < len; ++k) {
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            }
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            char buf[16];
            auto res = std::to_chars(buf, buf + sizeof buf, cp, 16);
            out += "\\u{";
            out.append(buf, res.ptr);
            out += "}";
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    out += "\"";
    return out;
}

std::string describe_value(const JsonValue& value) {
    switch (value.type) {
        case JsonType::null:
            return "null";
        case JsonType::boolean:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonType::unsigned_integer:
            return "integer `" + std::to_string(value.unsigned_value) + "`";
        case JsonType::signed_integer:
            return "integer `" + std::to_string(value.signed_value) + "`";
        case JsonType::floating:
            return describe_float(value.float_value);
        case JsonType::string:
            return describe_string(value.string);
        case JsonType::array:
            return "sequence";
        case JsonType::object:
            return "map";
    }
    return "null";
}

std::string missing_field_message(std::string_view field) {
    return "missing field `" + std::string(field) + "`";
}

std::string duplicate_field_message(std::string_view field) {
    return "duplicate field `" + std::string(field) + "`";
}

std::string unknown_variant_message(std::string_view sent,
                                    std::span<const std::string_view> allowed) {
    std::string out = "unknown variant `" + std::string(sent) + "`, expected one of ";
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        if (i > 0) out += ", ";
        out += "`" + std::string(allowed[i]) + "`";
    }
    return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(std::string_view found, std::string_view type_word) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(type_word);
}

std::string invalid_length_message(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string surplus_elements_message(std::size_t given, std::size_t used) {
    return invalid_length_message(given, used == 1
                                             ? std::string("1 element in sequence")
                                             : std::to_string(used) + " elements in sequence");
}

std::string struct_length_expectation(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

}  // namespace quor_protocol
