// Where the user had scrolled back in a session's live terminal: the top buffer row, a digest
// of the text there, and the run of the session it belongs to. Kept by the restoration per
// session id; the terminal view captures and restores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::term {
class Terminal;
}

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

    // The top visible row of a terminal scrolled back, with the digest of the three rows
    // there; none at the bottom, without scroll-back, or over three blank rows.
    static std::optional<TerminalScrollBookmark> capture(
        const term::Terminal& terminal, std::optional<Incarnation> incarnation);
    // The row to scroll to so that the bookmarked text is on top again: the saved row while it
    // still shows that text, else the one row that does; none when the bookmark belongs to
    // another run, or no row or several rows match.
    std::optional<std::size_t> restoredRow(const term::Terminal& terminal,
                                           const std::optional<Incarnation>& current) const;
    // SHA-256 over the texts of rows `row` to `row + 2`, each followed by a zero byte; none
    // when all three are blank.
    static std::optional<std::string> digestAt(const term::Terminal& terminal, std::size_t row);

    static TerminalScrollBookmark fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const TerminalScrollBookmark&) const = default;
};

}  // namespace quorlex::store
