// Refusal sentences of terminal input.
#include "model/TerminalInputRefusal.hpp"

#include <array>
#include <utility>

#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex {
namespace {

namespace code = quor_protocol::error_code;

constexpr const char* usageLimit =
    "This session is at its usage limit. Check its reset time in Radozu.";
constexpr const char* reviewPrompt =
    "Review the prompt above, then use the session\u2019s approval controls.";

// The size has to match the rows. A spare slot would hold an empty code and a null sentence, and
// an empty daemon code would match it.
const std::array<std::pair<std::string_view, const char*>, 9> sentences = {{
    {code::screen_epoch_changed, inputNotSentText},
    {code::limit_dialog_blocked,
     "This provider dialog controls usage or charges. Try Escape to leave it, or open a "
     "companion shell."},
    {code::session_changed,
     "The session changed. Check the current terminal before typing again."},
    {code::write_uncertain,
     "QUOR couldn\u2019t confirm which keys arrived. Check the terminal before typing again."},
    {code::active_rate_limit, usageLimit},
    {code::client_reset_wait, usageLimit},
    {code::permission_prompt_open, reviewPrompt},
    {code::folder_trust_dialog_open, reviewPrompt},
    {code::session_not_found, "This session has closed. Select another session to continue."},
}};

}  // namespace

// Falls back to the delivery sentence for a code that is not in the table, so a new daemon code
// still gets a text, but one that does not say whether the keys arrived.
std::string terminalInputRefusalSentence(std::string_view daemonCode) {
    for (const auto& [known, sentence] : sentences)
        if (known == daemonCode) return sentence;
    return unconfirmedDeliveryText;
}

std::string terminalInputRefusalSentence(const std::exception_ptr& failure) {
    try {
        // An exception_ptr can only be looked into by rethrowing it, and rethrowing a null one is
        // undefined, hence the test.
        if (failure) std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        // Only a daemon error carries a code to look up. Errors of another kind leave the handler
        // and reach the same last line as a null pointer or a foreign exception.
        if (error.kind() == QuorRPCError::Kind::daemonError)
            return terminalInputRefusalSentence(error.code());
    } catch (...) {
    }
    return unconfirmedDeliveryText;
}

}  // namespace quorlex
