// Classifying a failure: cancellation, the HTTP client, the JSON writer, then our error kinds.
#include "client/RoundTripOutcome.hpp"

#include <array>
#include <string_view>

#include "client/Cancellation.hpp"
#include "client/HttpRpcTransport.hpp"
#include "model/JsonFields.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::client {

namespace {

namespace code = quor_protocol::error_code;

// Refusal codes logged under their own name; any other code is "daemon_error".
constexpr std::array<std::string_view, 28> loggedDaemonCodes{
    code::not_found,
    code::session_not_found,
    code::device_not_found,
    code::session_exited,
    code::forbidden,
    code::unauthorized,
    code::permission_denied,
    code::input_rejected,
    code::holder_unavailable,
    code::holder_error,
    code::write_uncertain,
    code::session_changed,
    code::screen_epoch_changed,
    code::limit_dialog_blocked,
    code::active_rate_limit,
    code::client_reset_wait,
    code::folder_trust_dialog_open,
    code::permission_prompt_open,
    code::input_box_not_ready,
    code::permission_prompt_required,
    code::profile_probe_failed,
    code::switch_wait,
    code::earned_reset_pending,
    code::profile_unavailable,
    code::no_capacity,
    code::no_ready_task,
    code::method_not_found,
    code::invalid_params,
};

// Compares whole strings, and only codes in the table above pass through, so the log's vocabulary
// stays fixed whatever text a daemon sends as its code. The code prompt_revision_unavailable,
// which the guarded session action raises, is not in the table and comes out as "daemon_error".
std::string daemonCodeWord(const std::string& code) {
    for (std::string_view known : loggedDaemonCodes)
        if (known == code) return code;
    return "daemon_error";
}

// Looks at the kind and, for two kinds, at the status or the code; the error's message is not
// read. The switch has no default, so a kind added to the enum without a case here ends at the
// last return.
std::string rpcErrorWord(const QuorRPCError& error) {
    using Kind = QuorRPCError::Kind;
    switch (error.kind()) {
        case Kind::socketNotFound:
            return "socket_missing";
        case Kind::socketPathTooLong:
            return "socket_path_invalid";
        case Kind::connectionFailed:
            return "connection_failed";
        case Kind::timeout:
            return "timeout";
        case Kind::invalidEndpoint:
            return "invalid_endpoint";
        case Kind::httpStatus:
            // Only a number in the range of HTTP statuses goes into the word: 503 gives
            // "http_503", while 0 or 700 gives plain "http_error".
            if (error.status() >= 100 && error.status() <= 599)
                return "http_" + std::to_string(error.status());
            return "http_error";
        case Kind::daemonError:
            return daemonCodeWord(error.code());
        case Kind::decodingFailed:
            return "invalid_response";
        case Kind::tokenInQueryForbidden:
            // Shares its word with invalidEndpoint, so the log does not tell these two kinds
            // apart.
            return "invalid_endpoint";
        case Kind::emptyResponse:
            return "empty_response";
    }
    return "failed";
}

}  // namespace

// The pointer must hold an exception, since rethrowing a null one is undefined behaviour.
// Rethrowing is how the type behind the pointer is found: the handlers are tried from top to
// bottom and the first that matches gives the word.
std::string roundTripOutcome(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (const HttpTransportError& failure) {
        switch (failure.kind()) {
            case HttpTransportError::Kind::timedOut:
                return "timeout";
            case HttpTransportError::Kind::cancelled:
                return "cancelled";
            case HttpTransportError::Kind::network:
                return "network_error";
        }
        // Reached only by a kind without a case above, which then counts as a network failure.
        return "network_error";
    } catch (const nlohmann::json::type_error&) {
        // The writer refuses a text that is not UTF-8.
        return "encoding_error";
    } catch (const QuorRPCError& failure) {
        return rpcErrorWord(failure);
    } catch (...) {
        // Takes whatever has no handler above, such as std::bad_alloc or a JSON parse_error, which
        // is a sibling of type_error and does not match its handler.
        return "failed";
    }
}

}  // namespace quorlex::client
