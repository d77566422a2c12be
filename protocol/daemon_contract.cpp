// Socket paths, start arguments and caller time-outs of the daemon contract.
#include "protocol/daemon_contract.hpp"

#include <filesystem>

namespace quor_protocol {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool is_long_session_method(std::string_view m) {
    return m == method::session_spawn || m == method::session_switch ||
           m == method::session_project_continue;
}

}  // namespace

std::string control_socket_path(std::optional<std::string_view> environment_value,
                                std::string_view home_folder) {
    if (environment_value && !environment_value->empty()) return std::string(*environment_value);
    std::string path(home_folder);
    if (path.empty() || path.back() != '/') path += '/';
    path += default_control_socket_relative;
    return path;
}

std::string event_socket_path(std::string_view control_socket) {
    const auto slash = control_socket.rfind('/');
    std::string path = slash == std::string_view::npos
                           ? std::string()
                           : std::string(control_socket.substr(0, slash + 1));
    path += event_socket_name;
    return path;
}

std::string state_folder_of_socket(std::string_view socket_path) {
    const auto folder = std::filesystem::path(socket_path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

namespace {
// Absolute, links resolved as far as the path exists, no trailing separator.
std::filesystem::path resolved(std::string_view path) {
    std::error_code ec;
    auto full = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec) full = std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal();
    if (!full.has_filename() && full.has_parent_path() && full != full.root_path())
        full = full.parent_path();
    return full;
}
}  // namespace

std::optional<std::string> socket_outside_state_folder(std::string_view state_dir,
                                                       std::string_view socket_path) {
    const std::string folder = state_folder_of_socket(socket_path);
    if (resolved(folder) == resolved(state_dir)) return std::nullopt;
    return "the control socket " + std::string(socket_path) + " is not in the state folder " +
           std::string(state_dir) + ": a daemon serves the state folder its socket is in, so " +
           "name a socket inside " + std::string(state_dir) + " or the state folder " + folder;
}

std::vector<std::string> app_start_arguments(std::string_view socket_path,
                                             bool program_is_command_line_client) {
    std::vector<std::string> args{std::string(argument::state_dir),
                                  state_folder_of_socket(socket_path),
                                  std::string(argument::socket), std::string(socket_path)};
    if (program_is_command_line_client) {
        args.emplace_back("daemon");
        args.emplace_back("start");
    }
    return args;
}

std::vector<std::string> cli_start_arguments(std::string_view state_dir,
                                             std::string_view socket_path,
                                             std::string_view event_socket,
                                             std::optional<std::string_view> config_dir,
                                             std::optional<std::uint16_t> http_port) {
    std::vector<std::string> args{std::string(argument::state_dir),    std::string(state_dir),
                                  std::string(argument::socket),       std::string(socket_path),
                                  std::string(argument::event_socket), std::string(event_socket)};
    if (config_dir) {
        args.emplace_back(argument::config_dir);
        args.emplace_back(*config_dir);
    }
    if (http_port) {
        args.emplace_back(argument::http_port);
        args.emplace_back(std::to_string(*http_port));
    }
    return args;
}

std::chrono::seconds app_timeout(std::string_view m, Transport transport) {
    using std::chrono::seconds;
    if (starts_with(m, method::board_prefix)) return seconds(120);
    if (m == method::state_snapshot) return seconds(12);
    if (is_long_session_method(m)) return seconds(60);
    if (m == method::session_history) return seconds(15);
    if (m == method::session_usage) return seconds(30);
    if (m == method::radozu_profiles_probe) return seconds(35);
    return transport == Transport::https ? seconds(12) : seconds(5);
}

std::chrono::seconds cli_timeout(std::string_view m) {
    using std::chrono::seconds;
    if (starts_with(m, method::board_prefix)) return seconds(120);
    if (is_long_session_method(m)) return seconds(60);
    return seconds(15);
}

bool reads_error_body_of_http_failure(std::string_view m) {
    return m == method::board_connect || starts_with(m, method::board_setup_prefix);
}

}  // namespace quor_protocol
