// The close failure sentence by daemon code, with the device's name in it.
#include <gtest/gtest.h>

#include "model/QuorRPCError.hpp"
#include "model/SessionCloseFailure.hpp"

namespace quorlex {
namespace {

// Puts a table of exceptions through sessionCloseFailureMessage and expects one of four sentences
// back, each naming the device it was given. The code of a daemon error picks the sentence, two
// codes to each specific one, and whatever has no sentence of its own gets the generic advice.
TEST(SessionCloseFailure, TheSentenceFollowsTheCodeAndNamesTheDevice) {
    const std::string generic =
        "QUOR couldn\u2019t confirm the close on Studio. Check the device connection and try again.";
    const std::string ended = "QUOR couldn\u2019t confirm that this session ended on Studio.";
    const std::string changed =
        "The session changed on Studio. Check the current session before closing it.";
    const std::string open = "Open QUOR on Studio to close this session.";
    // Each daemon message is just "x", so the expected sentence can come only from the code. The
    // null exception_ptr needs its own path to the generic sentence, because rethrowing a null
    // pointer to find its type is undefined.
    const std::vector<std::pair<std::exception_ptr, std::string>> table = {
        {std::make_exception_ptr(QuorRPCError::daemonError("holder_error", "x")), ended},
        {std::make_exception_ptr(QuorRPCError::daemonError("holder_unavailable", "x")), ended},
        {std::make_exception_ptr(QuorRPCError::daemonError("session_changed", "x")), changed},
        {std::make_exception_ptr(QuorRPCError::daemonError("session_not_found", "x")), changed},
        {std::make_exception_ptr(QuorRPCError::daemonError("forbidden", "x")), open},
        {std::make_exception_ptr(QuorRPCError::daemonError("unauthorized", "x")), open},
        {std::make_exception_ptr(QuorRPCError::daemonError("internal", "x")), generic},
        {std::make_exception_ptr(QuorRPCError::timeout("reply")), generic},
        {std::exception_ptr(), generic},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sessionCloseFailureMessage(table[i].first, "Studio"), table[i].second);
    }
}

}  // namespace
}  // namespace quorlex
