// Sentences of the client error kinds.
#include "model/QuorRPCError.hpp"

#include <utility>

#include "protocol/daemon_contract.hpp"

namespace quorlex {

namespace {

std::string describe(QuorRPCError::Kind kind, const std::string& text, const std::string& code,
                     std::int64_t status) {
    using Kind = QuorRPCError::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind; the empty return after the switch covers values outside the enumeration.
    switch (kind) {
        case Kind::socketNotFound:
            return "Local daemon socket not found at " + text;
        case Kind::socketPathTooLong:
            return "Unix socket path exceeds the sun_path limit: " + text;
        case Kind::connectionFailed:
            return "Unable to connect to quord: " + text;
        case Kind::timeout:
            return "Timed out waiting for quord response (" + text + ")";
        case Kind::invalidEndpoint:
            return "Invalid remote endpoint URL: " + text;
        case Kind::httpStatus:
            return "Remote quord returned HTTP " + std::to_string(status) + ": " + text;
        case Kind::daemonError:
            // For this one code the daemon's own message is replaced by a fixed sentence. Any
            // other code is shown with its message: code "busy" and text "try later" give "[busy]
            // try later".
            if (code == quor_protocol::error_code::screen_epoch_changed) {
                return "The terminal changed before this action was applied. Review the current "
                       "prompt and try again.";
            }
            return "[" + code + "] " + text;
        case Kind::decodingFailed:
            return "Failed to decode quord payload: " + text;
        case Kind::tokenInQueryForbidden:
            return "Bearer tokens must be sent in the Authorization header, never in URL query "
                   "parameters.";
        case Kind::emptyResponse:
            return "Received empty response from quord";
    }
    return {};
}

}  // namespace

// The description is built from the members, because the parameters have already been moved from.
// This depends on description_ being declared last in the class, as members are initialised in
// declaration order.
QuorRPCError::QuorRPCError(Kind kind, std::string text, std::string code, std::int64_t status)
    : kind_(kind),
      text_(std::move(text)),
      code_(std::move(code)),
      status_(status),
      description_(describe(kind_, text_, code_, status_)) {}

// The factories return braced lists, which works because the private constructor is not explicit.
QuorRPCError QuorRPCError::socketNotFound(std::string path) {
    return {Kind::socketNotFound, std::move(path)};
}
QuorRPCError QuorRPCError::socketPathTooLong(std::string path) {
    return {Kind::socketPathTooLong, std::move(path)};
}
QuorRPCError QuorRPCError::connectionFailed(std::string reason) {
    return {Kind::connectionFailed, std::move(reason)};
}
QuorRPCError QuorRPCError::timeout(std::string stage) {
    return {Kind::timeout, std::move(stage)};
}
QuorRPCError QuorRPCError::invalidEndpoint(std::string reason) {
    return {Kind::invalidEndpoint, std::move(reason)};
}
QuorRPCError QuorRPCError::httpStatus(std::int64_t status, std::string body) {
    // The empty braces fill the code, so that the status reaches the fourth parameter.
    return {Kind::httpStatus, std::move(body), {}, status};
}
QuorRPCError QuorRPCError::daemonError(std::string code, std::string message) {
    // The constructor takes the text before the code, the reverse of this signature. Both are
    // strings, so a mix-up would compile.
    return {Kind::daemonError, std::move(message), std::move(code)};
}
QuorRPCError QuorRPCError::decodingFailed(std::string reason) {
    return {Kind::decodingFailed, std::move(reason)};
}
QuorRPCError QuorRPCError::tokenInQueryForbidden() {
    return {Kind::tokenInQueryForbidden, {}};
}
QuorRPCError QuorRPCError::emptyResponse() {
    return {Kind::emptyResponse, {}};
}

bool isDaemonUnreachable(const std::exception& error) {
    // The pointer form of dynamic_cast gives null for an unrelated exception type, where the
    // reference form would throw.
    const auto* rpc = dynamic_cast<const QuorRPCError*>(&error);
    if (rpc == nullptr) return false;
    switch (rpc->kind()) {
        case QuorRPCError::Kind::socketNotFound:
        case QuorRPCError::Kind::connectionFailed:
        case QuorRPCError::Kind::timeout:
        case QuorRPCError::Kind::emptyResponse:
            return true;
        // A newly added kind counts as reachable until it is listed above.
        default:
            return false;
    }
}

bool isDaemonUnreachable(const std::exception_ptr& error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Binding by reference keeps the dynamic type, which the overload called here needs for
        // its cast.
        return isDaemonUnreachable(e);
    } catch (...) {
        return false;
    }
}

bool isDaemonRefusal(const std::exception_ptr& error, std::string_view code) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const QuorRPCError& rpc) {
        // The kind must be tested as well as the code: other kinds have an empty code, so an empty
        // argument would otherwise match a timeout.
        return rpc.kind() == QuorRPCError::Kind::daemonError && rpc.code() == code;
    } catch (...) {
        return false;
    }
}

}  // namespace quorlex
