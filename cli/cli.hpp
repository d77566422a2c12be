// Shared core of quor-radozu: global options, output and error conventions, small argument
// routines and the entry points of every command family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quor_cli {

using Json = nlohmann::json;

inline constexpr const char* kProgramName = "quor-router";
inline constexpr const char* kProgramVersion = "0.1.5";

struct GlobalOptions {
    bool json = false;
    std::string state_dir;
    std::string socket;
    std::string event_socket;
    std::optional<std::string> config_dir;
    std::vector<std::string> args;
};

// Thrown to end the command with a status once its output has been written.
struct CommandExit {
    int status;
};

// Parses the words after the program name; an error text on a global option without its value.
struct GlobalOptionsResult {
    std::optional<GlobalOptions> options;
    std::string error;
};
GlobalOptionsResult parse_global_options(const std::vector<std::string>& words);

// Runs one command line (words without the program name); returns the exit status.
int run(const std::vector<std::string>& words);
int main(int argc, char** argv);

// The path the program was started as (argv[0]), kept for locating the daemon.
void set_invoked_as(std::string argv0);
const std::string& invoked_as();

// Output.
std::string dump_pretty(const Json& value);
std::string dump_compact(const Json& value);
void print_result(const Json& value);
void print_result_with_project_names(Json value, bool json);
void rewrite_project_names(Json& value);
[[noreturn]] void exit_with_error(bool json, const std::string& message);
void print_session_line(const Json& session);
std::string session_line(const Json& session);
void write_stdout(std::string_view text);

// Text helpers.
// One U+FFFD for every byte that does not start a valid character.
inline std::string to_valid_utf8(std::string_view bytes) {
    return quor_protocol::utf8::utf8_replace_each_bad_byte(bytes);
}
using quor_protocol::utf8::is_valid_utf8;
std::string trim_unicode(std::string_view text);
bool is_blank(std::string_view text);
using quor_protocol::ascii_lower;
// Removes control characters (U+0000-U+001F, U+007F-U+009F); keeps line feeds and tabs if asked.
std::string strip_controls(std::string_view text, bool keep_layout = false);
std::string join_words(const std::vector<std::string>& words, std::size_t from = 0);
using quor_protocol::json_nesting_within;
using quor_protocol::kMaxJsonDepth;

// Argument routines.
std::optional<bool> parse_bool_word(const std::string& word, std::string& error);
std::optional<std::uint16_t> read_u16(std::string_view word);
std::optional<std::uint64_t> read_u64(std::string_view word);
bool option_value_ok(const std::string& word);
std::optional<std::pair<std::string, std::string>> split_key_value(const std::string& word);
std::string read_stdin_payload();
std::string require_project_dir(const std::optional<std::string>& dir, bool json);
std::string current_dir_text();  // empty when it cannot be read
std::string home_dir();
std::string system_error_text(int err);
std::optional<std::string> env_text(std::string_view name);

// Typed enumeration words: canonical word, or an error text.
struct WordResult {
    std::optional<std::string> value;
    std::string error;
};
WordResult parse_session_kind(const std::string& word);
WordResult parse_model_class(const std::string& word);
WordResult parse_model_tier(const std::string& word);
WordResult parse_effort(const std::string& word);
WordResult parse_steer_mode(const std::string& word);
WordResult parse_session_action(const std::string& word);
WordResult parse_token_scope(const std::string& word);

// Help.
const std::string& help_text();

// Command families: each receives the words after its command word.
void run_daemon_command(const GlobalOptions& opts, const std::vector<std::string>& words);
void forward_hook_event(const GlobalOptions& opts, const std::vector<std::string>& words);
void statusline_bridge(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_spawn(const GlobalOptions& opts, const std::string& command,
               const std::vector<std::string>& words);
void run_ps(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_inspect(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_steer(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_switch(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_action(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_queue(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_session_usage(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_chat(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_project_continue(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_fleet(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_devices(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_profiles(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_policy(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_board(const GlobalOptions& opts, const std::vector<std::string>& words);
void run_worker(const GlobalOptions& opts, const std::vector<std::string>& words);

// A value option's next word, or nothing when the option is the last word.
inline std::optional<std::string> next_word(const std::vector<std::string>& words, std::size_t& i) {
    if (i + 1 < words.size()) return words[++i];
    return std::nullopt;
}

inline Json or_null(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace quor_cli
