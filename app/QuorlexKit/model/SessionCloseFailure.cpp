// Close failure sentences.
#include "model/SessionCloseFailure.hpp"

#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex {
namespace {

namespace code = quor_protocol::error_code;

// Maps a daemon error code to its sentence; an empty result means the code has no sentence of its
// own, and the caller then falls through to the general one.
std::string byCode(std::string_view c, const std::string& d) {
    if (c == code::holder_error || c == code::holder_unavailable)
        return "QUOR couldn\u2019t confirm that this session ended on " + d + ".";
    if (c == code::session_changed || c == code::session_not_found)
        return "The session changed on " + d + ". Check the current session before closing it.";
    if (c == code::forbidden || c == code::unauthorized)
        return "Open QUOR on " + d + " to close this session.";
    return {};
}

}  // namespace

std::string sessionCloseFailureMessage(const std::exception_ptr& failure, std::string_view device) {
    const std::string d(device);
    try {
        // The exception is rethrown only to learn its type. An empty pointer must be skipped,
        // since rethrowing a null one is undefined.
        if (failure) std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        // Other kinds of error, and codes without a sentence, reach the general message below.
        if (error.kind() == QuorRPCError::Kind::daemonError)
            if (std::string known = byCode(error.code(), d); !known.empty()) return known;
    } catch (...) {
    }
    return "QUOR couldn\u2019t confirm the close on " + d +
           ". Check the device connection and try again.";
}

}  // namespace quorlex
