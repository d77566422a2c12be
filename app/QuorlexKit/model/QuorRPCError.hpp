// The desktop client's error kinds for a failed exchange with the daemon, each carrying the
// sentence shown to the user, and the test that tells an unreachable daemon from a refusal.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quorlex {

class QuorRPCError : public std::exception {
  public:
    // Declaration order is the order of the cases.
    enum class Kind {
        socketNotFound,
        socketPathTooLong,
        connectionFailed,
        timeout,
        invalidEndpoint,
        httpStatus,
        daemonError,
        decodingFailed,
        tokenInQueryForbidden,
        emptyResponse,
    };

    static QuorRPCError socketNotFound(std::string path);
    static QuorRPCError socketPathTooLong(std::string path);
    static QuorRPCError connectionFailed(std::string reason);
    static QuorRPCError timeout(std::string stage);
    static QuorRPCError invalidEndpoint(std::string reason);
    static QuorRPCError httpStatus(std::int64_t status, std::string body);
    static QuorRPCError daemonError(std::string code, std::string message);
    static QuorRPCError decodingFailed(std::string reason);
    static QuorRPCError tokenInQueryForbidden();
    static QuorRPCError emptyResponse();

    Kind kind() const { return kind_; }

    // The text payload: the path, reason or stage of the cases that carry one, the body of
    // `httpStatus`, the message of `daemonError`; empty for the cases without payload.
    const std::string& text() const { return text_; }
    // The code of `daemonError`; empty otherwise.
    const std::string& code() const { return code_; }
    // The status of `httpStatus`; 0 otherwise.
    std::int64_t status() const { return status_; }

    // Named views of the payload for readability at call sites.
    const std::string& path() const { return text_; }
    const std::string& reason() const { return text_; }
    const std::string& stage() const { return text_; }
    const std::string& body() const { return text_; }
    const std::string& message() const { return text_; }

    // The whole user-facing text of the error.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const QuorRPCError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && code_ == other.code_ &&
               status_ == other.status_;
    }

  private:
    QuorRPCError(Kind kind, std::string text, std::string code = {}, std::int64_t status = 0);

    Kind kind_;
    std::string text_;
    std::string code_;
    std::int64_t status_;
    std::string description_;
};

// True for the kinds that mean no daemon could be reached: socketNotFound, connectionFailed,
// timeout and emptyResponse. False for every other kind and every other error type.
bool isDaemonUnreachable(const std::exception& error);
bool isDaemonUnreachable(const std::exception_ptr& error);
// True when the daemon answered with a refusal of this code.
bool isDaemonRefusal(const std::exception_ptr& error, std::string_view code);

}  // namespace quorlex
