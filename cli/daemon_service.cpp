// Daemon service installation as a systemd user unit: fixed unit text, exclusive hard-link
// install that never replaces a different file, and loading through `systemctl --user`.
#include "cli/daemon_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/uuid.hpp"
#include "sys/fd.hpp"
#include "sys/private_files.hpp"
#include "sys/private_files.hpp"
#include "sys/spawn.hpp"

namespace quor_cli::daemon_service {

namespace {

namespace fs = std::filesystem;

const char* kUsage = "Use quor-router daemon install [--listen] [--print]";
const char* kBadPath = "Use absolute paths without control characters for the Radozu service.";

std::string control_program() {
    return env_text("QUOR_SYSTEMCTL").value_or("/usr/bin/systemctl");
}

std::string unit_name() {
    return std::string(kLabel) + ".service";
}

// Runs the control program; its exit status, or -1 and errno when it cannot be started.
int run_control(const std::vector<std::string>& args, bool quiet, int& spawn_error,
                std::string& status_text) {
    quor_sys::SpawnOptions options;
    options.program = control_program();
    options.args = args;
    if (quiet) options.stdio[1] = options.stdio[2] = quor_sys::Stdio::null();
    quor_sys::Spawned started = quor_sys::spawn_process(options);
    if (!started) {
        spawn_error = started.error;
        return -1;
    }
    std::optional<int> status = quor_sys::wait_status(started.pid);
    if (!status) {
        spawn_error = errno;
        return -1;
    }
    if (WIFEXITED(*status)) {
        status_text = "exit status: " + std::to_string(WEXITSTATUS(*status));
        return WEXITSTATUS(*status);
    }
    status_text = "signal: " + std::to_string(WTERMSIG(*status));
    return 256;
}

std::optional<std::string> load_service() {
    int spawn_error = 0;
    std::string status;
    if (run_control({"--user", "is-active", "--quiet", unit_name()}, true, spawn_error, status) ==
        0)
        return std::nullopt;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--user", "daemon-reload"},
          std::vector<std::string>{"--user", "enable", "--now", unit_name()}}) {
        spawn_error = 0;
        int rc = run_control(args, false, spawn_error, status);
        if (rc < 0) return control_program() + ": " + system_error_text(spawn_error);
        if (rc != 0)
            return control_program() + " failed (" + status +
                   "). Check that the user service manager is running, then run daemon install "
                   "again.";
    }
    return std::nullopt;
}

bool file_holds_exactly(const std::string& path, const std::string& text) {
    // Whatever its mode, but never through a link and never more than the text's own size.
    quor_sys::PrivateReadOptions options;
    options.require_owner = false;
    options.any_mode = true;
    options.max_bytes = text.size();
    std::string bytes;
    return !quor_sys::read_private_file(path, bytes, options) && bytes == text;
}

// Writes the definition once: temporary file, sync, hard link. An identical file counts as done.
std::optional<std::string> write_definition(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return system_error_text(ec.value());
    quor_sys::PrivateFileOptions once;
    once.refuse_link = false;  // a link at the path is an existing file: never replaced
    once.replace = false;
    auto err = quor_sys::write_private_file(path, text, quor_protocol::random_uuid_text(), once);
    if (!err) return std::nullopt;
    if (err->step == quor_sys::FileError::Step::publish && err->code == EEXIST) {
        if (file_holds_exactly(path, text)) return std::nullopt;
        return "A different service definition already exists at " + path +
               ". Compare it with daemon install --print.";
    }
    return system_error_text(err->code);
}

}  // namespace

std::optional<std::string> require_service_path(const std::string& path) {
    if (!is_valid_utf8(path) || path.empty() || path[0] != '/') return std::nullopt;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto b = static_cast<unsigned char>(path[i]);
        if (b < 32 || b == 127) return std::nullopt;
        if (b == 0xC2 && i + 1 < path.size()) {
            auto next = static_cast<unsigned char>(path[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return std::nullopt;
        }
    }
    return path;
}

std::string service_search_path(const std::string& path_variable) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start <= path_variable.size()) {
        std::size_t end = path_variable.find(':', start);
        if (end == std::string::npos) end = path_variable.size();
        std::string entry = path_variable.substr(start, end - start);
        if (require_service_path(entry)) {
            if (!first) out += ':';
            out += entry;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unit_quote(const std::string& text, bool dollar) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '$' && dollar) {
            out += "$$";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string service_definition(const std::vector<std::string>& program_args,
                               const std::string& search_path) {
    std::string exec;
    for (const auto& arg : program_args) {
        if (!exec.empty()) exec += ' ';
        exec += unit_quote(arg, true);
    }
    return std::string("[Unit]\nDescription=Quor supervisor daemon (") + kLabel +
           ")\n\n[Service]\nType=simple\nExecStart=" + exec +
           "\nEnvironment=" + unit_quote("PATH=" + search_path, false) +
           "\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
}

std::string launchd_definition(const std::vector<std::string>& program_args,
                               const std::string& search_path) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    text += std::string("<key>Label</key><string>") + kLabel + "</string>\n";
    text += "<key>ProgramArguments</key><array>\n";
    for (const auto& arg : program_args) text += "    <string>" + xml_escape(arg) + "</string>\n";
    text += "</array>\n";
    text += "<key>EnvironmentVariables</key><dict><key>PATH</key><string>" +
            xml_escape(search_path) + "</string></dict>\n";
    text += "<key>RunAtLoad</key><true/>\n";
    text += "<key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>\n";
    text += "</dict></plist>\n";
    return text;
}

InstallResult install(const GlobalOptions& opts, const std::vector<std::string>& words) {
    bool print = false, listen = false;
    for (const auto& w : words) {
        if (w == "--print" && !print) {
            print = true;
        } else if (w == "--listen" && !listen) {
            listen = true;
        } else {
            return {std::nullopt, kUsage};
        }
    }
    auto home = env_text("HOME");
    if (!home) return {std::nullopt, "HOME is unavailable"};
    auto daemon = locate_daemon_binary();
    if (!daemon)
        return {std::nullopt, "Install quord next to quor-router before installing the service."};
    if (auto refusal = quor_protocol::socket_outside_state_folder(opts.state_dir, opts.socket))
        return {std::nullopt, *refusal};
    std::vector<std::string> args;
    const std::string* required[] = {&*daemon, &opts.state_dir, &opts.socket, &opts.event_socket};
    for (const std::string* p : required) {
        auto checked = require_service_path(*p);
        if (!checked) return {std::nullopt, kBadPath};
        args.push_back(*checked);
    }
    args.insert(args.begin() + 1, "--state-dir");
    args.insert(args.begin() + 3, "--socket");
    args.insert(args.begin() + 5, "--event-socket");
    if (opts.config_dir) {
        if (!require_service_path(*opts.config_dir)) return {std::nullopt, kBadPath};
        args.push_back("--config-dir");
        args.push_back(*opts.config_dir);
    }
    if (listen) {
        for (const char* a : {"--http-port", "7842", "--http-scope", "stream_steer"})
            args.push_back(a);
    }
    std::string config_home = *home + "/.config";
    if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        config_home = *xdg;
    std::string path = config_home + "/systemd/user/" + unit_name();
    if (!require_service_path(path)) return {std::nullopt, kBadPath};
    std::string text = service_definition(args, service_search_path(env_text("PATH").value_or("")));
    if (print) return {Json{{"definition", text}, {"file", path}}, {}};
    if (auto err = write_definition(path, text)) return {std::nullopt, *err};
    if (auto err = load_service()) return {std::nullopt, *err};
    return {Json{{"definition", path}, {"installed", true}, {"service", kLabel}}, {}};
}

}  // namespace quor_cli::daemon_service
