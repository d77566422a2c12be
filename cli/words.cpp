// Typed enumeration words as the command line reads them: the protocol library's strict
// readers, giving the canonical wire word or the reader's error sentence.
#include "protocol/enums.hpp"

#include "cli/cli.hpp"

namespace quor_cli {

namespace {

template <typename T>
WordResult canonical(const quor_protocol::WordResult<T>& r) {
    if (!r) return {std::nullopt, r.error()};
    return {std::string(quor_protocol::wire_name(*r)), {}};
}

}  // namespace

WordResult parse_session_kind(const std::string& word) {
    return canonical(quor_protocol::parse_session_kind(word));
}
WordResult parse_model_class(const std::string& word) {
    return canonical(quor_protocol::parse_model_class(word));
}
WordResult parse_model_tier(const std::string& word) {
    return canonical(quor_protocol::parse_model_tier(word));
}
WordResult parse_effort(const std::string& word) {
    return canonical(quor_protocol::parse_effort_level(word));
}
WordResult parse_steer_mode(const std::string& word) {
    return canonical(quor_protocol::parse_steer_mode(word));
}
WordResult parse_session_action(const std::string& word) {
    return canonical(quor_protocol::parse_session_action(word));
}
WordResult parse_token_scope(const std::string& word) {
    return canonical(quor_protocol::parse_token_scope(word));
}

}  // namespace quor_cli
