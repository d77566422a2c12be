/*
 * Turns a captured exception into display text by rethrowing it and reading the type caught; the
 * pointer must hold an exception.
 */
#include "store/FailureDescription.hpp"

#include "model/QuorRPCError.hpp"

namespace quorlex::store {

std::string failureDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace quorlex::store
