// The sentence of each refused terminal write: by daemon code, whatever the message says, and
// the generic sentence for unknown codes and failures that are not daemon refusals.
#include <gtest/gtest.h>

#include "model/QuorRPCError.hpp"
#include "model/TerminalInputRefusal.hpp"

namespace quorlex {
namespace {

// The error is taken with its concrete type because make_exception_ptr stores the type it is
// given; a parameter of a base class would cut the error down to that base.
template <class E>
std::string sentenceFor(E error) {
    return terminalInputRefusalSentence(std::make_exception_ptr(std::move(error)));
}

TEST(TerminalInputRefusal, EachCodeHasItsSentence) {
    // The last two rows both give the generic text: holder_error has no sentence of its own, and
    // Session_Changed shows that codes are compared with their case.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"screen_epoch_changed",
         "Input wasn\u2019t sent. Check the prompt and re-enter your last keys."},
        {"limit_dialog_blocked",
         "This provider dialog controls usage or charges. Try Escape to leave it, or open a "
         "companion shell."},
        {"session_changed", "The session changed. Check the current terminal before typing again."},
        {"write_uncertain",
         "QUOR couldn\u2019t confirm which keys arrived. Check the terminal before typing again."},
        {"active_rate_limit", "This session is at its usage limit. Check its reset time in Radozu."},
        {"client_reset_wait", "This session is at its usage limit. Check its reset time in Radozu."},
        {"permission_prompt_open",
         "Review the prompt above, then use the session\u2019s approval controls."},
        {"folder_trust_dialog_open",
         "Review the prompt above, then use the session\u2019s approval controls."},
        {"session_not_found", "This session has closed. Select another session to continue."},
        {"holder_error", unconfirmedDeliveryText},
        {"Session_Changed", unconfirmedDeliveryText},
    };
    for (const auto& [code, sentence] : table) {
        SCOPED_TRACE(code);
        EXPECT_EQ(sentenceFor(QuorRPCError::daemonError(code, "the daemon's own words")), sentence);
    }
}

// Timeout and connection errors come from the same class as a daemon refusal, so the class alone
// must not select a specific sentence.
TEST(TerminalInputRefusal, FailuresThatAreNotRefusalsGetTheGenericSentence) {
    EXPECT_EQ(sentenceFor(QuorRPCError::timeout("reply")), unconfirmedDeliveryText);
    EXPECT_EQ(sentenceFor(QuorRPCError::connectionFailed("refused")), unconfirmedDeliveryText);
    EXPECT_EQ(sentenceFor(std::runtime_error("anything")), unconfirmedDeliveryText);
    // std::rethrow_exception has undefined behaviour on a null pointer, so an empty exception_ptr
    // has to be answered before any rethrow.
    EXPECT_EQ(terminalInputRefusalSentence(std::exception_ptr()), unconfirmedDeliveryText);
}

}  // namespace
}  // namespace quorlex
