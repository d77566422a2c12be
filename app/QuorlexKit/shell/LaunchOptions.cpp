/*
 * Turns the argument list into launch decisions and the app's starting options, using plain
 * standard library types and no Qt. decideLaunch picks the kind of run from argument 1;
 * readAppOptions then serves the application kind and reads the token file only when a remote
 * endpoint is given. Malformed input is reported through absent optionals or warning texts, not
 * through exceptions raised here. Options are matched as whole arguments, so a form such as
 * `--option=value` is not recognised.
 */
#include "shell/LaunchOptions.hpp"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quorlex::shell {

namespace {

using Arguments = std::vector<std::string>;

// The search skips argument 0, the executable path. The min keeps the start within an empty list,
// where begin() + 1 would be past the end.
bool contains(const Arguments& arguments, std::string_view value) {
    return std::find(arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                     arguments.end(), value) != arguments.end();
}

// The argument after the first occurrence of `option`; empty text when it is the last one,
// absent when the option is not there at all.
std::optional<std::string> valueAfter(const Arguments& arguments, std::string_view option) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option)
            return i + 1 < arguments.size() ? arguments[i + 1] : std::string();
    }
    return std::nullopt;
}

// Tells a missing value from an empty one: valueAfter gives empty text in both cases. Only the
// first occurrence counts, as it does there.
bool hasValueAfter(const Arguments& arguments, std::string_view option) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == option) return i + 1 < arguments.size();
    }
    return false;
}

std::string trimmed(std::string_view text) {
    return std::string(quor_protocol::trim_unicode_whitespace(text));
}

// Steps over one valid sequence at a time and stops at the first bad one. Empty text is valid.
bool isValidUtf8(std::string_view text) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const auto step = quor_protocol::utf8::utf8_step(data + i, text.size() - i);
        if (step.step != quor_protocol::utf8::Utf8Step::valid) return false;
        i += step.length;
    }
    return true;
}

// Takes the fields by position. With {"quor", "--usage-reader-reply", "r1", "5000", "--", "verb"}
// the request id is "r1", the deadline 5000 and the arguments {"verb"}. Nothing after "--" makes
// the whole command line malformed.
std::optional<ReplyCommandLine> readReplyCommandLine(const Arguments& arguments) {
    if (arguments.size() < 3) return std::nullopt;
    ReplyCommandLine reply;
    reply.requestId = arguments[2];
    if (arguments.size() < 4 || arguments[3].empty()) return std::nullopt;
    const auto deadline = parseDeadline(arguments[3]);
    if (!deadline) return std::nullopt;
    reply.deadlineMs = *deadline;
    if (arguments.size() < 5 || arguments[4] != "--") return std::nullopt;
    reply.arguments.assign(arguments.begin() + 5, arguments.end());
    if (reply.arguments.empty()) return std::nullopt;
    return reply;
}

}  // namespace

// The sign is taken off first because std::from_chars rejects a leading plus: "+5" is parsed as
// "5". A second sign, as in "+-5", fails the digits check.
std::optional<std::int64_t> parseDeadline(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                       [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Parsed with its sign so that the most negative value still fits.
    std::string signedText = negative ? "-" + std::string(digits) : std::string(digits);
    // The range check is left to from_chars: "-9223372036854775808" fits, while the same digits
    // without the minus give an error and so no value.
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// The reply kind stays set even when its command line is malformed, so the caller can tell that
// case from a normal start. "--run-schedules" counts only as the sole argument; with anything
// after it the application starts.
LaunchDecision decideLaunch(const Arguments& arguments) {
    LaunchDecision decision;
    if (arguments.size() >= 2 && arguments[1] == "--usage-reader-reply") {
        decision.kind = LaunchKind::usageReaderReply;
        decision.reply = readReplyCommandLine(arguments);
    } else if (arguments.size() >= 2 && arguments[1] == "--usage-reader") {
        decision.kind = LaunchKind::usageReader;
        decision.readerArguments.assign(arguments.begin() + 2, arguments.end());
    } else if (arguments.size() == 2 && arguments[1] == "--run-schedules") {
        decision.kind = LaunchKind::runSchedules;
    }
    return decision;
}

TokenFileRead readTokenFile(const std::string& path, const client::Environment& environment) {
    const std::string expanded = client::expandTilde(path, environment);
    TokenFileRead result;
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a FIFO that has no writer.
    const int fd = ::open(expanded.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.warning = "The token file " + expanded + " could not be opened; connecting without a token.";
        return result;
    }
    struct stat info {};
    // The check is made on the open descriptor, so it describes the very file that is read below,
    // even if the path is replaced in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        result.warning = "The token file " + expanded +
                         " is not a regular file of this user; connecting without a token.";
        return result;
    }
    std::string bytes;
    char buffer[4096];
    // Zero means end of file. On an error the bytes read so far are dropped, so a partial token is
    // never returned.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ::close(fd);
            result.warning = "The token file " + expanded + " could not be read; connecting without a token.";
            return result;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!isValidUtf8(bytes)) {
        result.warning = "The token file " + expanded + " is not UTF-8 text; connecting without a token.";
        return result;
    }
    // The mask covers the group and other bits: mode 0640 leaves 0040 and warns, 0600 leaves zero.
    // Unlike the cases above, this one does not return.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        result.warning = "The token file " + expanded + " can be read by other users; restrict it with chmod 600.";
    result.token = trimmed(bytes);
    return result;
}

// The demo wins over the remote options and returns before any of them is read. A token file
// without "--quord-url" is ignored, since the connection is then local.
AppLaunchOptions readAppOptions(const Arguments& arguments, const client::Environment& environment) {
    AppLaunchOptions options;
    options.demo = contains(arguments, "--demo");
    if (options.demo) {
        options.connection.kind = LaunchConnection::Kind::preview;
        return options;
    }
    const auto endpoint = valueAfter(arguments, "--quord-url");
    // When "--quord-url" is the last argument the endpoint is empty text, not absent, so the
    // connection still becomes remote.
    if (!endpoint) return options;
    options.connection.kind = LaunchConnection::Kind::remote;
    options.connection.endpoint = *endpoint;
    if (hasValueAfter(arguments, "--quord-token-file")) {
        TokenFileRead read = readTokenFile(*valueAfter(arguments, "--quord-token-file"), environment);
        options.connection.bearerToken = std::move(read.token);
        options.tokenFileWarning = std::move(read.warning);
    }
    return options;
}

// Trimming makes a feed of white space count as not configured.
bool shouldOfferUpdates(const std::optional<std::string>& feed, const Arguments& arguments) {
    if (!feed || trimmed(*feed).empty()) return false;
    return !contains(arguments, "--demo");
}

// A variable that is set but empty counts as not set, so DISPLAY="" alone still gives the message.
std::optional<std::string> missingDisplay(const Arguments& arguments,
                                          const client::Environment& environment) {
    const auto set = [&](const char* name) {
        const auto it = environment.find(name);
        return it != environment.end() && !it->second.empty();
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM") ||
        contains(arguments, "-platform"))
        return std::nullopt;
    return std::string(
        "quor: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
}

}  // namespace quorlex::shell
