// StatusPill: a short status chip on a session (key, text and tone word), read strictly.
#pragma once

#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct StatusPill {
    std::string key;
    std::string text;
    std::string tone;

    // "key:text"
    std::string id() const { return key + ":" + text; }

    std::size_t hashValue() const { return hashFields(key, text, tone); }
    static StatusPill fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const StatusPill&) const = default;
};

}  // namespace quorlex
