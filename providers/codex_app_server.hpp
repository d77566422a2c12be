// The Codex app-server account reader: line-delimited JSON requests on the app server's
// standard input and output asking which home folder it serves, which account is signed in
// and how much of its usage windows is used.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "providers/child_process.hpp"
#include "providers/private_files.hpp"

namespace quor_providers {

struct CodexExchangeLimits {
    std::chrono::milliseconds request{5000};   // from writing a request to its reply
    std::chrono::milliseconds shutdown{1000};  // wait after closing input, then kill
};

// The reading side of the exchange: buffered frames of at most 65,536 bytes.
class CodexConnection {
  public:
    explicit CodexConnection(ChildProcess& child) : child_(child) {}
    // Writes the request line and returns the "result" of its reply; throws ProviderError.
    nlohmann::json send_codex_request(std::uint64_t id, const std::string& method,
                                      const nlohmann::json& params,
                                      std::chrono::milliseconds limit);

  private:
    nlohmann::json read_codex_status_frame(std::uint64_t id, const std::string& method,
                                           Clock::time_point deadline);
    // One frame (bytes through the next line feed, at most 65,537); empty at end of output.
    std::string read_frame(const std::string& method, Clock::time_point deadline);

    ChildProcess& child_;
    std::string buffer_;
    bool eof_ = false;
};

// Runs the exchange against a prepared process description (program, environment,
// working directory; stdio is set here). True when the home folder, account and usage
// windows fit; false when they do not; throws ProviderError with the error text.
bool read_codex_app_server_status(ChildSpec spec, const std::string& work_dir,
                                  const std::string& expected_email,
                                  const CodexExchangeLimits& limits = {});

// The reported e-mail, trimmed of Unicode white space, equals the expected one with ASCII
// letters compared without case (the expected one is neither trimmed nor folded).
bool email_matches(std::string_view reported, std::string_view expected);

}  // namespace quor_providers
