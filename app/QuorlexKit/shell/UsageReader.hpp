// The windowless usage reader: `quor --usage-reader <verb>` answers on standard output, and
// `quor --usage-reader-reply <id> <deadline ms> -- <verb>` answers an outside requester (the
// monitor) through a private request folder, after proving the request is genuine, fresh and
// addressed to this user. The only verb answered is "preflight"; every browser-reading verb is
// refused, since this app reads and controls no browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shell/LaunchOptions.hpp"

namespace quorlex::shell {

inline constexpr std::size_t usageReaderOutputLimit = 2'000'000;
inline constexpr std::size_t usageReaderRequestLimit = 16'384;

// The request folder of `requestId` under the user's home folder.
std::string usageReaderRequestFolder(const std::string& home, const std::string& requestId);

// The reply channel of one accepted request. Output goes only to `outputFd`, which must be the
// request folder's "reply.json"; the caller ends the process with the returned exit codes.
class UsageReaderReply {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Refuses (nothing written, "request.json" kept) unless every check of the request
    // folder, the reply file and the request passes; on acceptance "request.json" is removed.
    static std::optional<UsageReaderReply> accept(const ReplyCommandLine& commandLine,
                                                  const std::string& home, int outputFd,
                                                  Clock clock = {});

    const std::string& requestId() const { return requestId_; }
    // Seconds left before the deadline, rounded up (1 to 60): the alarm the entry arms.
    int alarmSeconds() const;
    // Adds one piece and a line feed; returns 0, or the exit code of the reply that ended the
    // request (11 over the output limit, 12 past the deadline).
    int append(const std::string& text);
    // Writes the reply object once; returns `exitCode`, or 1 when it could not be written.
    int finish(int exitCode, const std::string& diagnostic);
    const std::string& output() const { return output_; }

  private:
    UsageReaderReply() = default;
    std::string requestId_;
    std::chrono::system_clock::time_point deadline_;
    std::string output_;
    std::size_t outputBytes_ = 0;
    int outputFd_ = -1;
    Clock clock_;
    bool finished_ = false;
};

struct UsageReaderStreams {
    std::ostream& out;
    std::ostream& err;
};

// Answers the verb; with a channel every path ends in its reply. Returns the exit code.
int runUsageReader(const std::vector<std::string>& arguments, UsageReaderReply* reply,
                   UsageReaderStreams streams);

// {"accessibility":false,"chrome":<running>,"protocolVersion":1}, keys sorted.
std::string usageReaderPreflight(bool chromeRunning);
// Whether a Chrome browser process of any user is running (by its process name).
bool chromeIsRunning(const std::string& procRoot = "/proc");

// The home folder of the effective user from the user database (not HOME).
std::optional<std::string> accountHomeFolder();

}  // namespace quorlex::shell
