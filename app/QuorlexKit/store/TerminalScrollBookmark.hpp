// Where the user had scrolled back in a session's live terminal: the top buffer row, a digest
// of the text there, and the run of the session it belongs to. Kept by the restoration per
// session id; the terminal view captures and restores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

struct TerminalScrollBookmark {
    struct Incarnation {
        std::string session;
        std::string device;
        std::string kind;
        std::string provider;
        std::string profile;
        std::optional<std::string> writerProvider;
        std::optional<std::string> writerProfile;
        std::int64_t startedAt = 0;
        std::optional<std::int64_t> pid;
        std::optional<std::int64_t> holderPid;

        // None unless the session has a start time, an id and a device.
        static std::optional<Incarnation> of(const SessionSnapshot& session);
        static Incarnation fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Incarnation&) const = default;
    };

    std::optional<Incarnation> incarnation;
    std::int64_t row = 0;
    // 32 bytes of SHA-256, Base64 in JSON.
    std::string digest;

    static TerminalScrollBookmark fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const TerminalScrollBookmark&) const = default;
};

}  // namespace quorlex::store
