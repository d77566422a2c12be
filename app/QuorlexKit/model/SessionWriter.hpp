// SessionWriter: the provider, account profile and model currently writing in a session;
// keys travel in the order provider, model, profile_id.
#pragma once

#include <optional>
#include <string>

#include "model/JsonFields.hpp"

namespace quorlex {

struct SessionWriter {
    std::string provider;
    std::string profileId;
    std::optional<std::string> model;

    static SessionWriter fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionWriter&) const = default;
};

}  // namespace quorlex
