// The contract with the supervisor daemon as every program sees it: socket locations, start
// arguments, method names, caller time-outs and error codes. The app's client, the
// command-line client, the daemon and the holder's launcher share this one copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor_protocol {

// ---- Sockets and endpoints -------------------------------------------------------------------

inline constexpr std::string_view control_socket_name = "quord.sock";
inline constexpr std::string_view event_socket_name = "events.sock";
// In the state folder: the daemon's last log lines, which the command line shows when a
// start fails.
inline constexpr std::string_view daemon_log_name = "quord.log";
// Relative to the home folder.
inline constexpr std::string_view default_state_dir_relative = ".local/state/quor/quord";
inline constexpr std::string_view default_control_socket_relative =
    ".local/state/quor/quord/quord.sock";
inline constexpr std::string_view https_rpc_path = "/v1/rpc";

inline constexpr std::string_view control_socket_env = "QUOR_CONTROL_SOCKET";
inline constexpr std::string_view holder_binary_env = "QUOR_HOLDER_BIN";
inline constexpr std::string_view daemon_binary_env = "QUORD_BIN";

// A unix socket address holds 104 bytes of path including the terminating zero on the
// platforms we must interoperate with; we keep that bound so paths stay portable.
inline constexpr std::size_t socket_path_capacity = 104;

inline bool socket_path_fits(std::string_view path) {
    return path.size() + 1 <= socket_path_capacity;
}

// The control socket: the environment's override when set and non-empty, else the default
// under the home folder.
std::string control_socket_path(std::optional<std::string_view> environment_value,
                                std::string_view home_folder);

// events.sock lives beside the control socket.
std::string event_socket_path(std::string_view control_socket);

// One daemon per state folder: a daemon serves the state folder its control socket lies in,
// so whoever starts one from a socket alone finds the same state again. The folder a socket
// names ("." for a bare name).
std::string state_folder_of_socket(std::string_view socket_path);
// The sentence that refuses a start on `socket_path` for `state_dir` when the socket lies in
// another folder, else none. Links in either path are resolved before comparing.
std::optional<std::string> socket_outside_state_folder(std::string_view state_dir,
                                                       std::string_view socket_path);

// ---- Starting the daemon and the holder ------------------------------------------------------

namespace argument {
inline constexpr std::string_view socket = "--socket";
inline constexpr std::string_view state_dir = "--state-dir";
inline constexpr std::string_view event_socket = "--event-socket";
inline constexpr std::string_view config_dir = "--config-dir";
inline constexpr std::string_view http_port = "--http-port";
// The endpoint's certificate chain and key; with both it serves TLS.
inline constexpr std::string_view tls_certificate = "--tls-cert";
inline constexpr std::string_view tls_key = "--tls-key";
// Seconds an unused pairing token stays valid.
inline constexpr std::string_view pairing_token_lifetime = "--pairing-token-lifetime";
inline constexpr std::string_view reset_wait = "--reset-wait";
// The holder's only argument: the path of its launch file follows.
inline constexpr std::string_view holder_launch_file = "--spec";
}  // namespace argument

// Arguments the app passes: the state folder of the socket, the socket, and for the
// command-line program also "daemon start".
std::vector<std::string> app_start_arguments(std::string_view socket_path,
                                             bool program_is_command_line_client);

// Arguments the command-line client passes to the daemon program.
std::vector<std::string> cli_start_arguments(std::string_view state_dir,
                                             std::string_view socket_path,
                                             std::string_view event_socket,
                                             std::optional<std::string_view> config_dir,
                                             std::optional<std::uint16_t> http_port);

// After starting, the command-line client pings this often, at most this many times.
inline constexpr std::chrono::milliseconds start_ping_interval{40};
inline constexpr int start_ping_attempts = 80;

// ---- Request ids -----------------------------------------------------------------------------

inline constexpr std::string_view app_request_id_prefix = "req-";
inline constexpr std::string_view cli_request_id_prefix = "cli-";

// ---- Methods ---------------------------------------------------------------------------------

namespace method {
inline constexpr std::string_view daemon_ping = "daemon.ping";
inline constexpr std::string_view daemon_shutdown = "daemon.shutdown";
inline constexpr std::string_view state_snapshot = "state.snapshot";

inline constexpr std::string_view session_list = "session.list";
inline constexpr std::string_view session_inspect = "session.inspect";
inline constexpr std::string_view session_spawn = "session.spawn";
inline constexpr std::string_view session_steer = "session.steer";
inline constexpr std::string_view session_action = "session.action";
inline constexpr std::string_view session_action_checked = "session.action_checked";
inline constexpr std::string_view session_input = "session.input";
inline constexpr std::string_view session_terminal_input = "session.terminal_input";
inline constexpr std::string_view session_terminal_frame = "session.terminal_frame";
inline constexpr std::string_view session_resize = "session.resize";
inline constexpr std::string_view session_stop = "session.stop";
inline constexpr std::string_view session_close = "session.close";
inline constexpr std::string_view session_pair_handoff = "session.pair_handoff";
inline constexpr std::string_view session_switch = "session.switch";
inline constexpr std::string_view session_project_continue = "session.project_continue";
inline constexpr std::string_view session_meta_update = "session.meta.update";
inline constexpr std::string_view session_history = "session.history";
inline constexpr std::string_view session_usage = "session.usage";

inline constexpr std::string_view queue_list = "queue.list";
inline constexpr std::string_view queue_add = "queue.add";
inline constexpr std::string_view queue_remove = "queue.remove";
inline constexpr std::string_view queue_move = "queue.move";
inline constexpr std::string_view queue_clear = "queue.clear";
inline constexpr std::string_view queue_flush = "queue.flush";

inline constexpr std::string_view notification_list = "notification.list";
inline constexpr std::string_view notification_post = "notification.post";
inline constexpr std::string_view notification_ack = "notification.ack";
inline constexpr std::string_view notification_clear = "notification.clear";

inline constexpr std::string_view radozu_profiles_prefix = "radozu.profiles.";
inline constexpr std::string_view radozu_profiles_list = "radozu.profiles.list";
inline constexpr std::string_view radozu_profiles_add = "radozu.profiles.add";
inline constexpr std::string_view radozu_profiles_login = "radozu.profiles.login";
inline constexpr std::string_view radozu_profiles_probe = "radozu.profiles.probe";
inline constexpr std::string_view radozu_profiles_redeem_reset = "radozu.profiles.redeem_reset";
inline constexpr std::string_view radozu_profiles_claude_reset_status =
    "radozu.profiles.claude_reset_status";
inline constexpr std::string_view radozu_policy_get = "radozu.policy.get";
inline constexpr std::string_view radozu_policy_update = "radozu.policy.update";
inline constexpr std::string_view radozu_automation_get = "radozu.automation.get";
inline constexpr std::string_view radozu_automation_set = "radozu.automation.set";

inline constexpr std::string_view devices_list = "devices.list";
inline constexpr std::string_view devices_pair_command = "devices.pair_command";
inline constexpr std::string_view devices_add_remote = "devices.add_remote";
inline constexpr std::string_view devices_toggle_stream = "devices.toggle_stream";
inline constexpr std::string_view devices_tunnel_start = "devices.tunnel_start";
inline constexpr std::string_view devices_tunnel_stop = "devices.tunnel_stop";
inline constexpr std::string_view devices_set_short_name = "devices.set_short_name";
inline constexpr std::string_view devices_recipe = "devices.recipe";
inline constexpr std::string_view devices_ssh_config = "devices.ssh_config";
inline constexpr std::string_view devices_tokens = "devices.tokens";
inline constexpr std::string_view devices_revoke_token = "devices.revoke_token";
inline constexpr std::string_view device_activity = "device.activity";

inline constexpr std::string_view fleet_prefix = "fleet.";
inline constexpr std::string_view fleet_list = "fleet.list";
inline constexpr std::string_view fleet_activity = "fleet.activity";
inline constexpr std::string_view fleet_inspect = "fleet.inspect";
inline constexpr std::string_view fleet_send = "fleet.send";
inline constexpr std::string_view fleet_receipt = "fleet.receipt";
inline constexpr std::string_view fleet_trust = "fleet.trust";
inline constexpr std::string_view fleet_trust_incoming = "fleet.trust_incoming";

inline constexpr std::string_view board_status = "board.status";
inline constexpr std::string_view board_sync_now = "board.sync_now";
inline constexpr std::string_view board_connect = "board.connect";
inline constexpr std::string_view board_channels_subscribe = "board.channels.subscribe";
inline constexpr std::string_view board_tasks_create = "board.tasks.create";
inline constexpr std::string_view board_tasks_list = "board.tasks.list";
inline constexpr std::string_view board_tasks_claim_and_route = "board.tasks.claim_and_route";
inline constexpr std::string_view board_tasks_block = "board.tasks.block";
inline constexpr std::string_view board_tasks_complete = "board.tasks.complete";
inline constexpr std::string_view board_threads_read = "board.threads.read";
inline constexpr std::string_view board_threads_reply = "board.threads.reply";
inline constexpr std::string_view board_threads_list = "board.threads.list";
inline constexpr std::string_view board_usage = "board.usage";
inline constexpr std::string_view board_analytics = "board.analytics";
inline constexpr std::string_view board_search = "board.search";
inline constexpr std::string_view board_estimate = "board.estimate";
inline constexpr std::string_view board_worker_tick = "board.worker.tick";
inline constexpr std::string_view board_setup_preview = "board.setup.preview";
inline constexpr std::string_view board_setup_teams = "board.setup.teams";

inline constexpr std::string_view chat_capabilities = "chat.capabilities";
inline constexpr std::string_view chat_poll = "chat.poll";
inline constexpr std::string_view chat_stop = "chat.stop";

inline constexpr std::string_view board_prefix = "board.";
inline constexpr std::string_view board_setup_prefix = "board.setup.";
}  // namespace method

// ---- Long poll -------------------------------------------------------------------------------

// `wait_ms` of a `state.snapshot` long poll when the caller waits for a change.
inline constexpr std::int64_t long_poll_wait_ms = 1800;
// Page size the app asks of `board.threads.list`.
inline constexpr std::int64_t board_thread_page_limit = 100;

// ---- Time-outs -------------------------------------------------------------------------------

enum class Transport { unix_socket, https };

// How long the desktop app waits for a reply.
std::chrono::seconds app_timeout(std::string_view method, Transport transport);

// How long the command-line client waits for a reply, and for its connection.
std::chrono::seconds cli_timeout(std::string_view method);
inline constexpr std::chrono::seconds cli_connect_timeout{3};

// Methods whose HTTPS error bodies are read for a daemon refusal.
bool reads_error_body_of_http_failure(std::string_view method);

// ---- Error codes -----------------------------------------------------------------------------

namespace error_code {
inline constexpr std::string_view screen_epoch_changed = "screen_epoch_changed";
inline constexpr std::string_view limit_dialog_blocked = "limit_dialog_blocked";
inline constexpr std::string_view active_rate_limit = "active_rate_limit";
inline constexpr std::string_view client_reset_wait = "client_reset_wait";
inline constexpr std::string_view permission_prompt_open = "permission_prompt_open";
inline constexpr std::string_view folder_trust_dialog_open = "folder_trust_dialog_open";
inline constexpr std::string_view permission_prompt_required = "permission_prompt_required";
inline constexpr std::string_view folder_trust_dialog_required = "folder_trust_dialog_required";
inline constexpr std::string_view action_prompt_changed = "action_prompt_changed";
inline constexpr std::string_view session_changed = "session_changed";
inline constexpr std::string_view write_uncertain = "write_uncertain";
inline constexpr std::string_view session_not_found = "session_not_found";
inline constexpr std::string_view holder_unavailable = "holder_unavailable";
inline constexpr std::string_view holder_error = "holder_error";
inline constexpr std::string_view forbidden = "forbidden";
inline constexpr std::string_view unauthorized = "unauthorized";
inline constexpr std::string_view profile_probe_failed = "profile_probe_failed";
inline constexpr std::string_view method_not_found = "method_not_found";
inline constexpr std::string_view unknown_method = "unknown_method";

// Further refusals the app's client logs under their own name.
inline constexpr std::string_view device_not_found = "device_not_found";
// A device edit whose expected registration or address no longer holds.
inline constexpr std::string_view device_changed = "device_changed";
inline constexpr std::string_view session_exited = "session_exited";
inline constexpr std::string_view permission_denied = "permission_denied";
inline constexpr std::string_view input_rejected = "input_rejected";
inline constexpr std::string_view input_box_not_ready = "input_box_not_ready";
inline constexpr std::string_view switch_wait = "switch_wait";
inline constexpr std::string_view earned_reset_pending = "earned_reset_pending";
inline constexpr std::string_view profile_unavailable = "profile_unavailable";
inline constexpr std::string_view no_capacity = "no_capacity";

// The holder's own refusals; the daemon answers its callers with their nearest code.
inline constexpr std::string_view writer_closed = "writer_closed";
inline constexpr std::string_view write_failed = "write_failed";
inline constexpr std::string_view resize_failed = "resize_failed";
inline constexpr std::string_view prompt_unavailable = "prompt_unavailable";

// Board setup.
inline constexpr std::string_view insufficient_scope = "insufficient_scope";
inline constexpr std::string_view board_sdk_missing = "board_sdk_missing";
inline constexpr std::string_view unsupported_setup = "unsupported_setup";
inline constexpr std::string_view board_login_required = "board_login_required";
inline constexpr std::string_view board_default_missing = "board_default_missing";

// The demo engine's refusals (no real daemon answers them).
inline constexpr std::string_view not_found = "not_found";
inline constexpr std::string_view no_ready_task = "no_ready_task";

// Answered by the daemon beside the callers' codes.
inline constexpr std::string_view invalid_request = "invalid_request";
inline constexpr std::string_view invalid_params = "invalid_params";
inline constexpr std::string_view prompt_not_found = "prompt_not_found";
inline constexpr std::string_view internal_error = "internal_error";
inline constexpr std::string_view storage_full = "storage_full";
inline constexpr std::string_view storage_error = "storage_error";
inline constexpr std::string_view automation_conflict = "automation_conflict";
inline constexpr std::string_view history_unavailable = "history_unavailable";
inline constexpr std::string_view history_ambiguous = "history_ambiguous";
inline constexpr std::string_view history_cursor_invalid = "history_cursor_invalid";
inline constexpr std::string_view board_unreachable = "board_unreachable";
inline constexpr std::string_view task_not_claimable = "task_not_claimable";

// Made by the clients themselves.
inline constexpr std::string_view rpc_error = "rpc_error";
inline constexpr std::string_view repeated_cursor = "repeated_cursor";
inline constexpr std::string_view prompt_revision_unavailable = "prompt_revision_unavailable";
}  // namespace error_code

// A daemon without a method answers with one of these codes.
inline bool is_unknown_method_code(std::string_view code) {
    return code == error_code::method_not_found || code == error_code::unknown_method;
}

}  // namespace quor_protocol
