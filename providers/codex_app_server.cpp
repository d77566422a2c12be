// Codex app-server exchange: initialize, initialized, account/read, account/rateLimits/read.
#include "providers/codex_app_server.hpp"

#include <unistd.h>

#include <cerrno>

#include "protocol/strict_json.hpp"
#include "protocol/text.hpp"
#include "providers/private_files.hpp"
#include "providers/rate_limits.hpp"

namespace quor_providers {

namespace {

constexpr std::size_t kMaxFrame = 65536;
constexpr int kMaxFramesPerRequest = 64;
constexpr std::string_view kInitialized = "{\"method\":\"initialized\",\"params\":{}}\n";

char ascii_fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool window_blocks(const std::optional<RateWindow>& w, std::uint64_t now_s) {
    return w && w->used_percent >= 100.0 && !(w->reset_at && *w->reset_at <= now_s);
}

bool evaluate_account(CodexConnection& conn, const nlohmann::json& init,
                      const std::string& work_dir, const std::string& expected_email,
                      const CodexExchangeLimits& limits) {
    const nlohmann::json& home = json_member(init, "codexHome");
    if (!home.is_string() || !same_path(home.get<std::string>(), work_dir)) return false;

    const nlohmann::json account_reply =
        conn.send_codex_request(2, "account/read", {{"refreshToken", false}}, limits.request);
    const nlohmann::json& account = json_member(account_reply, "account");
    const nlohmann::json& email = json_member(account, "email");
    if (json_member(account_reply, "requiresOpenaiAuth") != true ||
        !json_is_string(json_member(account, "type"), "chatgpt") || !email.is_string() ||
        !email_matches(email.get<std::string>(), expected_email)) {
        return false;
    }

    const nlohmann::json limits_reply = conn.send_codex_request(
        3, "account/rateLimits/read", nlohmann::json::object(), limits.request);
    const CodexRateLimits windows = parse_codex_rate_limits_json(limits_reply.dump());
    const std::uint64_t now_s = now_ms() / 1000;
    if (!windows.window_5h && !windows.window_7d) return false;
    return !window_blocks(windows.window_5h, now_s) && !window_blocks(windows.window_7d, now_s);
}

}  // namespace

bool email_matches(std::string_view reported, std::string_view expected) {
    const std::string_view trimmed = quor_protocol::trim_unicode_whitespace(reported);
    if (trimmed.size() != expected.size()) return false;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (ascii_fold(trimmed[i]) != ascii_fold(expected[i])) return false;
    }
    return true;
}

std::string CodexConnection::read_frame(const std::string& method, Clock::time_point deadline) {
    while (true) {
        const std::size_t window = std::min(buffer_.size(), kMaxFrame + 1);
        const std::size_t lf = buffer_.find('\n');
        if (lf != std::string::npos && lf < window) {
            std::string frame = buffer_.substr(0, lf + 1);
            buffer_.erase(0, lf + 1);
            return frame;
        }
        if (buffer_.size() > kMaxFrame || eof_) {
            std::string frame = buffer_.substr(0, window);
            buffer_.erase(0, window);
            return frame;
        }
        if (!wait_readable(child_.stdout_fd(), deadline)) {
            throw ProviderError("Codex status timed out on " + method);
        }
        char buf[16384];
        const ssize_t n = ::read(child_.stdout_fd(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw_system_error(errno);
        }
        if (n == 0) eof_ = true;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

nlohmann::json CodexConnection::read_codex_status_frame(std::uint64_t id, const std::string& method,
                                                        Clock::time_point deadline) {
    for (int frames = 1;; ++frames) {
        const std::string frame = read_frame(method, deadline);
        if (frame.empty() || frame.size() > kMaxFrame || frame.back() != '\n') {
            throw ProviderError("Invalid Codex status frame for " + method);
        }
        nlohmann::json value;
        try {
            value = parse_strict_json(frame);
        } catch (const quor_protocol::StrictJsonError&) {
            throw ProviderError("Invalid Codex status JSON");
        }
        const nlohmann::json& reply_id = json_member(value, "id");
        if (reply_id.is_number_unsigned() && reply_id.get<std::uint64_t>() == id) {
            if (!value.contains("result"))
                throw ProviderError("Codex could not complete " + method);
            return value["result"];
        }
        if (frames >= kMaxFramesPerRequest) {
            throw ProviderError("Too many Codex notifications during " + method);
        }
    }
}

nlohmann::json CodexConnection::send_codex_request(std::uint64_t id, const std::string& method,
                                                   const nlohmann::json& params,
                                                   std::chrono::milliseconds limit) {
    nlohmann::json request = {{"id", id}, {"method", method}, {"params", params}};
    const std::string line = request.dump() + "\n";
    const Clock::time_point deadline = Clock::now() + limit;
    if (!write_all(child_.stdin_fd(), line.data(), line.size(), deadline)) {
        throw ProviderError("Codex status timed out on " + method);
    }
    return read_codex_status_frame(id, method, deadline);
}

bool read_codex_app_server_status(ChildSpec spec, const std::string& work_dir,
                                  const std::string& expected_email,
                                  const CodexExchangeLimits& limits) {
    spec.args = {"app-server", "--listen", "stdio://"};
    spec.in = Stdio::pipe;
    spec.out = Stdio::pipe;
    spec.err = Stdio::null;
    std::optional<ChildProcess> started;
    try {
        started.emplace(ChildProcess::start(spec));
    } catch (const ProviderError& e) {
        throw ProviderError(std::string("Could not start Codex status: ") + e.what(),
                            e.error_number());
    }
    ChildProcess& child = *started;
    if (child.stdin_fd() < 0) throw ProviderError("Missing Codex status input");
    if (child.stdout_fd() < 0) throw ProviderError("Missing Codex status output");

    // Until the notification is written, any error ends the exchange with the process
    // killed (the handle's destructor).
    CodexConnection conn(child);
    const nlohmann::json init = conn.send_codex_request(
        1, "initialize",
        {{"clientInfo", {{"name", "quor_radozu"}, {"title", "QUOR Radozu"}, {"version", "0.1.5"}}}},
        limits.request);
    write_all(child.stdin_fd(), kInitialized.data(), kInitialized.size(), std::nullopt);

    std::optional<bool> answer;
    std::optional<ProviderError> failure;
    try {
        answer = evaluate_account(conn, init, work_dir, expected_email, limits);
    } catch (const ProviderError& e) {
        failure = e;
    }
    child.close_stdin();
    if (!child.wait_until(Clock::now() + limits.shutdown)) child.kill_and_reap();
    if (failure) throw *failure;
    return *answer;
}

}  // namespace quor_providers
