// Output conventions of quor-radozu: the result printer, the error exit, the session line and
// the legacy board-name rewrite.
#include <cstdio>

#include "cli/cli.hpp"
#include "protocol/model_catalog.hpp"

namespace quor_cli {

std::string dump_pretty(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void print_result(const Json& value) {
    write_stdout(dump_pretty(value) + "\n");
}

void print_result_with_project_names(Json value, bool json) {
    if (!json) rewrite_project_names(value);
    print_result(value);
}

void rewrite_project_names(Json& value) {
    if (value.is_array()) {
        for (auto& element : value) rewrite_project_names(element);
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        Json& member = it.value();
        if (it.key() == "channel" && member.is_string()) {
            if (member.get_ref<const std::string&>() == "projects/tarvell")
                member = "projects/quor";
        } else if (it.key() == "project" && member.is_string()) {
            member = quor_protocol::board_project_name(member.get<std::string>());
        } else {
            rewrite_project_names(member);
        }
    }
}

void exit_with_error(bool json, const std::string& message) {
    if (json) {
        Json object = Json::object();
        object["error"] = to_valid_utf8(message);
        object["ok"] = false;
        print_result(object);
    } else {
        std::string line = "error: " + message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    throw CommandExit{1};
}

namespace {

// A member shown in a text line: its string value with control characters removed.
std::string text_member(const Json& object, const char* key, const char* fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return fallback;
    return strip_controls(it->get<std::string>());
}

}  // namespace

std::string session_line(const Json& session) {
    std::string line = text_member(session, "id", "-");
    line += "  kind=" + text_member(session, "kind", "-");
    line += "  model=" + text_member(session, "model", "-");
    line += "  effort=" + text_member(session, "effort", "-");
    line += "  profile=" + text_member(session, "profile_id", "-");
    line += "  state=" + text_member(session, "state", "-");
    line += "  screen=" + text_member(session, "screen_state", "-");
    line += "  \"" + text_member(session, "title", "") + "\"\n";
    return line;
}

void print_session_line(const Json& session) {
    write_stdout(session_line(session));
}

}  // namespace quor_cli
