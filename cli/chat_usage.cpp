// Three small families: `chat` (capabilities, status, stop), `session-usage` with its token
// report, and `project-continue`.
#include <cstdlib>

#include "cli/rpc.hpp"
#include "cli/session_usage.hpp"
#include "protocol/daemon_contract.hpp"

namespace quor_cli {

namespace {

const char* kDot = " \xC2\xB7 ";

std::optional<std::string> text_member(const Json& object, const char* key) {
    if (object.is_object() && object.contains(key) && object[key].is_string())
        return strip_controls(object[key].get<std::string>());
    return std::nullopt;
}

std::optional<std::uint64_t> count_member(const Json& object, const char* key) {
    if (object.is_object() && object.contains(key) && object[key].is_number_unsigned())
        return object[key].get<std::uint64_t>();
    return std::nullopt;
}

}  // namespace

bool valid_session_id(const std::string& word) {
    if (word.empty() || word.size() > 256 || word[0] == '-') return false;
    for (char c : word) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string render_token_line(const Json& tokens) {
    auto total = count_member(tokens, "total");
    if (!total) return "Token count unavailable";
    std::string line = std::to_string(*total) + " tokens";
    static const std::pair<const char*, const char*> parts[] = {
        {"input", "input"},
        {"output", "output"},
        {"cache_read_input", "cached input read"},
        {"cache_write_input", "input written to cache"},
        {"reasoning_output", "reasoning output"},
    };
    for (const auto& [key, label] : parts)
        if (auto n = count_member(tokens, key)) line += kDot + std::to_string(*n) + " " + label;
    return line;
}

std::string render_usage_report(const Json& reply) {
    Json none;
    const Json& conversation =
        reply.is_object() && reply.contains("conversation") ? reply["conversation"] : none;
    std::string out = "Conversation " + text_member(conversation, "id").value_or("\xE2\x80\x94") +
                      kDot + text_member(reply, "coverage").value_or("unavailable") + " coverage\n";
    out +=
        render_token_line(reply.is_object() && reply.contains("tokens") ? reply["tokens"] : none);
    if (reply.is_object() && reply.contains("generations") && reply["generations"].is_array()) {
        for (const auto& g : reply["generations"]) {
            std::vector<std::string> parts;
            for (const char* key : {"id", "provider", "profile_id", "source"})
                if (auto t = text_member(g, key)) parts.push_back(*t);
            auto source = text_member(g, "source");
            auto coverage = text_member(g, "coverage");
            if (coverage && (!source || *coverage != *source)) parts.push_back(*coverage);
            std::string line;
            for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? kDot : "") + parts[i];
            line += kDot;
            bool shared = g.is_object() && g.contains("source") && g["source"] == "shared";
            line += shared ? std::string("Counted with the same native thread")
                           : render_token_line(g.is_object() && g.contains("tokens") ? g["tokens"]
                                                                                     : none);
            out += "\n" + line;
        }
    }
    return out;
}

void run_chat(const GlobalOptions& opts, const std::vector<std::string>& all) {
    // The command word counts as the first of the words.
    std::vector<std::string> words{"chat"};
    words.insert(words.end(), all.begin(), all.end());
    const char* usage =
        "usage: quor-router chat <status|stop> <CHAT_ID> <STARTED_AT> <PROJECT_FOLDER>";
    if (words.size() == 2 && words[1] == "capabilities") {
        Json reply = rpc_or_exit(opts, quor_protocol::method::chat_capabilities, Json::object());
        if (opts.json) return print_result(reply);
        Json version =
            reply.is_object() && reply.contains("version") ? reply["version"] : Json(nullptr);
        return write_stdout("Local chat protocol " + strip_controls(dump_compact(version)) + "\n");
    }
    if (words.size() != 5) exit_with_error(opts.json, usage);
    if (words[1] != "status" && words[1] != "stop")
        exit_with_error(opts.json, "Choose status or stop.");
    auto started = read_u64(words[3]);
    if (!started) exit_with_error(opts.json, "Invalid chat start time.");
    char* resolved = ::realpath(words[4].c_str(), nullptr);
    if (resolved == nullptr) exit_with_error(opts.json, "Cannot open that project folder.");
    std::string folder(resolved);
    std::free(resolved);
    if (!is_valid_utf8(folder))
        exit_with_error(opts.json, "path contains invalid UTF-8 characters");
    Json params{{"after", UINT64_MAX}, {"cwd", folder}, {"id", words[2]}, {"started_at", *started}};
    Json reply = rpc_or_exit(opts, words[1] == "status" ? quor_protocol::method::chat_poll
                                                          : quor_protocol::method::chat_stop, params);
    if (opts.json) return print_result(reply);
    write_stdout(strip_controls(words[2]) + kDot + text_member(reply, "model").value_or("unknown") +
                 kDot + text_member(reply, "state").value_or("unknown") + "\n");
}

void run_session_usage(const GlobalOptions& opts, const std::vector<std::string>& words) {
    std::optional<std::uint64_t> started;
    if (words.size() == 3 && valid_session_id(words[0]) && words[1] == "--started-at")
        started = read_u64(words[2]);
    if (!started || *started == 0)
        exit_with_error(opts.json,
                        "usage: quor-router session-usage SESSION --started-at SECONDS [--json]");
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_usage,
                             Json{{"id", words[0]}, {"started_at", *started}});
    if (opts.json) return print_result(reply);
    write_stdout(render_usage_report(reply) + "\n");
}

void run_project_continue(const GlobalOptions& opts, const std::vector<std::string>& words) {
    const char* usage =
        "usage: quor-router project-continue SESSION --started-at SECONDS [--profile ID]";
    if (words.size() % 2 == 0 || !valid_session_id(words[0])) exit_with_error(opts.json, usage);
    std::optional<std::uint64_t> started;
    std::optional<std::string> profile;
    for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
        const std::string& option = words[i];
        const std::string& value = words[i + 1];
        if (option == "--started-at" && !started) {
            started = read_u64(value);
            if (!started || *started == 0) exit_with_error(opts.json, usage);
        } else if (option == "--profile" && !profile && valid_session_id(value)) {
            profile = value;
        } else {
            exit_with_error(opts.json, usage);
        }
    }
    if (!started) exit_with_error(opts.json, usage);
    Json params{{"expected_started_at", *started}, {"id", words[0]}};
    if (profile) params["profile_id"] = *profile;
    Json reply = rpc_or_exit(opts, quor_protocol::method::session_project_continue, params);
    if (opts.json) return print_result(reply);
    write_stdout("Project continuation " + text_member(reply, "phase").value_or("pending") + kDot +
                 text_member(reply, "target_id").value_or("waiting for a session") + "\n");
}

}  // namespace quor_cli
