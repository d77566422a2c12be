// Provider login checks against `claude auth status --json`, `codex login status` and the
// Codex app server.
#include "providers/login_check.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "protocol/strict_json.hpp"
#include "protocol/text.hpp"
#include "providers/private_files.hpp"

namespace quor_providers {

namespace {

// One byte more than the limit, so that 16,384 bytes are accepted and a 16,385th proves the output
// oversized.
constexpr std::size_t kStreamRead = 16385;
constexpr std::size_t kStreamLimit = 16384;
// The "authMethod" Claude Code reports for a sign-in through its consumer website.
constexpr std::string_view kClaudeConsumerAuth = "claude.ai";

struct StatusOutput {
    std::string out;
    std::string err;
    int status = 0;
};

// Reads both streams (each at most kStreamRead bytes) and waits for the exit, all within
// one time limit. Throws the time-out message or a system error.
StatusOutput run_status_command(ChildProcess& child, const std::string& provider,
                                std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    StatusOutput result;
    std::optional<int> status;
    // Ends when the exit is known and both streams are closed, so a descendant that keeps a pipe
    // open holds the loop until the deadline. A finished command is noticed before the deadline is
    // tested.
    while (true) {
        if (!status) status = child.try_wait();
        const bool out_open = child.stdout_fd() >= 0;
        const bool err_open = child.stderr_fd() >= 0;
        if (status && !out_open && !err_open) break;
        if (Clock::now() >= deadline) throw ProviderError(provider + " login status timed out");
        pollfd fds[2];
        nfds_t n = 0;
        if (out_open) fds[n++] = {child.stdout_fd(), POLLIN, 0};
        if (err_open) fds[n++] = {child.stderr_fd(), POLLIN, 0};
        // Without a way to poll the exit itself, look at it every few milliseconds.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int timeout = static_cast<int>(std::min<long long>(
            std::max<long long>(left.count(), 0), status ? left.count() + 1 : 5));
        const int r = ::poll(fds, n, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw_system_error(errno);
        }
        for (nfds_t i = 0; i < n; ++i) {
            // Hang-up and error events are read too, so that read reports the end of the stream or
            // the error.
            if (fds[i].revents == 0) continue;
            const bool is_out = fds[i].fd == child.stdout_fd();
            std::string& sink = is_out ? result.out : result.err;
            char buf[8192];
            // A stream is closed once its sink reaches kStreamRead, so want is at least 1 and a
            // read of 0 bytes means the end. With 16,384 bytes held, want is 1.
            const std::size_t want = std::min(sizeof buf, kStreamRead - sink.size());
            const ssize_t got = ::read(fds[i].fd, buf, want);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                throw_system_error(errno);
            }
            sink.append(buf, static_cast<std::size_t>(got));
            // End of the stream, or enough read to know it is oversized.
            if (got == 0 || sink.size() >= kStreamRead) {
                if (is_out)
                    child.close_stdout();
                else
                    child.close_stderr();
            }
        }
    }
    result.status = *status;
    return result;
}

// Takes the raw wait status, so a death by signal is told apart from an exit and is no success.
bool exited_zero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Leaves the meaning of bad JSON to the caller, who weighs it against the exit status.
std::optional<nlohmann::json> parse_json_output(const std::string& text) {
    try {
        return parse_strict_json(text);
    } catch (const quor_protocol::StrictJsonError&) {
        return std::nullopt;
    }
}

bool claude_status_signed_in(const nlohmann::json& doc, const LoginCheckRequest& request) {
    if (json_member(doc, "loggedIn") != true) return false;
    if (!json_is_string(json_member(doc, "authMethod"), kClaudeConsumerAuth)) return false;
    if (!json_is_string(json_member(doc, "apiProvider"), "firstParty")) return false;
    const nlohmann::json& config = json_member(doc, "configDirectory");
    // A reported folder must match even when no e-mail is expected. With one expected, the folder
    // must be reported as well, so that the e-mail is known to belong to it.
    if (config.is_string() && !same_path(config.get<std::string>(), request.work_dir)) return false;
    if (request.expected_email) {
        if (!config.is_string()) return false;
        const nlohmann::json& email = json_member(doc, "email");
        if (!email.is_string() ||
            !email_matches(email.get<std::string>(), *request.expected_email)) {
            return false;
        }
    }
    return true;
}

std::string lower_ascii(std::string_view text) {
    return quor_protocol::ascii_lower(text);
}

bool has_not_logged_in_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The whole trimmed line must match, without case: the text Warning, then Not logged in,
        // passes on its second line, while You are not logged in does not.
        if (lower_ascii(quor_protocol::trim_unicode_whitespace(line)) == "not logged in")
            return true;
        if (last) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

// The phrase may stand anywhere in either stream, in any case; without it a successful exit still
// means false.
bool parse_login_status_text(std::string_view out, std::string_view err) {
    constexpr std::string_view kPhrase = "logged in using chatgpt";
    return lower_ascii(out).find(kPhrase) != std::string::npos ||
           lower_ascii(err).find(kPhrase) != std::string::npos;
}

bool reports_not_logged_in(std::string_view out, std::string_view err) {
    return has_not_logged_in_line(out) || has_not_logged_in_line(err);
}

bool verify_work_login(const LoginCheckRequest& request, const LoginCheckLimits& limits) {
    const bool claude = request.provider == "claude";
    const bool codex = request.provider == "codex";
    if (!claude && !codex) throw ProviderError("Unknown provider");

    ChildSpec spec;
    spec.program = request.program;
    spec.cwd = request.work_dir;
    // The login status text is searched for a phrase alone and shows no account, so an expected
    // e-mail needs the app server.
    if (codex && request.expected_email) {
        // The database folder lies beside the work folder: /a/home gives /a/sqlite. An empty path
        // or / has no parent and throws.
        const auto parent = parent_path(request.work_dir);
        if (!parent) throw ProviderError("Missing Codex work folder");
        spec.env = provider_environment({{"CODEX_HOME", request.work_dir},
                                         {"CODEX_SQLITE_HOME", join_path(*parent, "sqlite")}});
        return read_codex_app_server_status(std::move(spec), request.work_dir,
                                            *request.expected_email, limits.codex);
    }
    if (claude) {
        spec.args = {"auth", "status", "--json"};
        spec.env = provider_environment({{"CLAUDE_CONFIG_DIR", request.work_dir}});
    } else {
        spec.args = {"login", "status"};
        spec.env = provider_environment({{"CODEX_HOME", request.work_dir}});
    }
    std::optional<ChildProcess> child;
    try {
        child.emplace(ChildProcess::start(spec));
    } catch (const ProviderError& e) {
        // Adds the provider to the message but keeps the system error number for the caller.
        throw ProviderError("Could not start " + request.provider + " login status: " + e.what(),
                            e.error_number());
    }
    const StatusOutput output = run_status_command(*child, request.provider, limits.status);
    // Tested before the exit status: a stream closed early can make the program fail, and that
    // failure must not hide the oversize.
    if (output.out.size() > kStreamLimit || output.err.size() > kStreamLimit) {
        throw ProviderError(request.provider + " returned an oversized login status");
    }
    const bool success = exited_zero(output.status);
    if (claude) {
        // Parsed before the exit status is looked at, because a failing exit with loggedIn false
        // is still a clear signed-out answer.
        const auto doc = parse_json_output(output.out);
        if (success) {
            // A successful exit without readable JSON proves neither state, so it throws instead
            // of reporting signed out.
            if (!doc) throw ProviderError("Invalid Claude login status");
            return claude_status_signed_in(*doc, request);
        }
        // An absent loggedIn reads as null, not false, and goes on to the throw.
        if (doc && json_member(*doc, "loggedIn") == false) return false;
        throw ProviderError(request.provider + " could not verify current login status");
    }
    if (success) return parse_login_status_text(output.out, output.err);
    // Reached after a failing exit; the signed-out line makes it an answer, and other output
    // throws below.
    if (reports_not_logged_in(output.out, output.err)) return false;
    throw ProviderError(request.provider + " could not verify current login status");
}

}  // namespace quor_providers
