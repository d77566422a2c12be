// Golden tests of the real binary against a recording daemon socket: each row gives the words,
// environment, standard input and canned reply, and the exact request line, standard output,
// standard error and exit status.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "sys/tests/test_paths.hpp"

// Rows name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quor_cli_test {
namespace {

// One case of the table, an aggregate filled with designated initializers, so a row has to name
// its fields in the order declared here; moving a field breaks the rows that use it beside its
// neighbours. The words, reply, input and environment go to the run exactly as written. The
// placeholders $TMP, $CWD and $REALCWD are expanded only in the expected request, output and error
// text, so a row cannot pass its temporary folder in as an argument.
struct Row {
    // Becomes the last part of the gtest case name, so it has to be unique in the table and made
    // of letters, digits and underscores. It is a plain pointer to a literal, which stays valid
    // however often the row is copied.
    const char* name;
    // The words after the program name. Where an option stands matters: in
    // steer_literal_after_dashes the words "--", "--mode", "now" become the prompt "--mode now",
    // while steer_mode_between_words takes "--mode QUEUE" out of the prompt and joins the rest as
    // "hi there". A global --json is accepted after the command too, as in json_after_command, but
    // after "--" it is ordinary text.
    std::vector<std::string> args;
    // The daemon's answer without its final newline, which the test adds. The default is a success
    // with an empty object, so a row for a command that sends a request and checks its reply
    // should spell the reply out if the printed text depends on it. An empty string is different:
    // it is passed on with no newline added, and empty_reply expects that to be reported as an
    // invalid response.
    std::string reply = R"({"id":"x","ok":true,"result":{}})";
    // The name can differ from the words typed: "daemon stop" sends daemon.shutdown, and "action
    // s1 STOP" sends session.stop while the other actions go through session.action. A row that
    // leaves this empty proves that the words were refused or answered locally, before the daemon
    // was contacted.
    std::string method;  // empty: no request may be sent
    // Compared as text, so spacing and key order count. Write keys alphabetically with no spaces:
    // policy_automation_set passes b before a and expects {"a":null,"b":[1]}. An option that was
    // not given is either left out or sent as null, depending on the command:
    // switch_trailing_profile sends just the id, while board_claim_default sends "project":null.
    // Rows pin that difference, so do not treat the two forms as equal.
    std::string params = "{}";
    // Left at its default, this demands that standard output be empty; it does not mean
    // "unchecked". The row devices_recipe_no_markdown relies on that: the request succeeds, the
    // reply has no markdown, and nothing may be printed.
    std::string out;
    // The same rule holds here, so success rows also prove that no warning was written. With
    // --json an ordinary failure moves to standard output as an object and this stays empty;
    // missing_socket_value shows the exception, where a bad global option is still reported here
    // as plain text.
    std::string err;
    // Rows use 1 for refused words and failed requests, and 2 for a global socket option without
    // its path. A refusal is not a failure for each command: daemon_stop_refused prints "stopped":
    // false and still expects 0.
    int status = 0;
    // Read by commands with a stdin option, and they treat the final newline differently:
    // board_connect_token_stdin expects the token without it, while fleet_send_stdin expects "
    // hi\n" to arrive whole, leading space and newline included.
    std::string input;
    // Laid over the test's own variables, so a name given here replaces the default for that row
    // and the other defaults stay.
    std::map<std::string, std::string> env;
};

// Wraps a result in a success reply by joining text, so the argument must already be valid JSON:
// ok("[]") gives {"id":"x","ok":true,"result":[]}. A bare word would make the whole reply
// unreadable to the client.
std::string ok(const std::string& result) {
    // Plain concatenation also lets reply_too_deep_to_print send 100000 nested brackets, since no
    // JSON tree is built or walked on the test's side; the depth limit being checked is the
    // client's own. The id is fixed text, and rows reply with "x" as well as "other" and still
    // expect success, so a reply's id is not tied to one value.
    return R"({"id":"x","ok":true,"result":)" + result + "}";
}

const std::string kSession =
    R"({"id":"s1","kind":"claude","model":"opus","effort":"max","profile_id":"p","state":"idle","screen_state":"empty_input_box","title":"T\u001b[31m\u009b"})";
// The line expected for kSession. The two control characters of the title are gone and the
// printable "[31m" remains, so the test pins removal of control characters, not of whole colour
// sequences. Fields are separated by two spaces, and screen_state is shown as screen. A field
// missing from the reply prints as "-", but a missing title prints as an empty pair of quotes, as
// the rows with an empty reply show.
const std::string kSessionLine =
    "s1  kind=claude  model=opus  effort=max  profile=p  state=idle  screen=empty_input_box  "
    "\"T[31m\"\n";

// The form a failure takes under --json, on standard output: the message without the "error: "
// prefix used in plain mode, indented by two spaces, keys in alphabetical order, with a final
// newline.
std::string json_error(const std::string& message) {
    // The message is inserted unescaped, so it must not hold a double quote, a backslash or a line
    // break; the messages passed here use single quotes around names for that reason to hold.
    return "{\n  \"error\": \"" + message + "\",\n  \"ok\": false\n}\n";
}

// Fills the placeholders in expected texts. It works on its own copy, so the row stays unchanged.
// The search text must not be empty: an empty string is found at each position, and the loop would
// not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, not at its start, so a replacement that
    // contains the placeholder itself is not expanded again. For example, "$TMP/d.sock" with $TMP
    // as "/t" becomes "/t/d.sock", and the next search starts at position 2.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    // Text without a match comes back as it was, so the caller can run each placeholder over a
    // text without first checking that it occurs.
    return text;
}

// Expected texts may start with "~" to match only a prefix.
void expect_text(const std::string& expected, const std::string& actual, const char* what) {
    // An empty expectation must not be taken for a prefix, since an empty prefix would accept
    // whatever was printed; it goes to the exact comparison and so demands empty output. A text of
    // just "~" would match anything. Output that really begins with "~" cannot be compared exactly
    // through this function.
    if (!expected.empty() && expected[0] == '~') {
        // The marker is not part of the text, hence the minus one: "~0 results" has ten characters
        // and is compared with the first nine of the output. If the output is shorter, substr
        // returns what there is, and the comparison fails with a readable difference instead of
        // throwing. Rows use this where the tail is long or is the wording of a JSON parser.
        EXPECT_EQ(actual.substr(0, expected.size() - 1), expected.substr(1)) << what;
    } else {
        // Exact down to the final newline. Both branches use EXPECT, so a wrong standard output
        // does not hide a wrong standard error or exit status in the same run.
        EXPECT_EQ(actual, expected) << what;
    }
}

// Builds the whole table as a value. Rows share no state, since the test makes a new folder and
// daemon for each, so their order is free and one can be run alone by name. A new row needs a
// name, the words, and a method if a request is expected; leaving the method out turns the row
// into a check that nothing was sent.
std::vector<Row> rows() {
    // Many rows fold several rules into one run. In board_create_task, the label "a=b=c" is split
    // at its first equals sign into a and "b=c", "nolabel" is dropped for having none, "+7" is
    // read as 7, and the acceptance text is trimmed and added to the title on a line of its own.
    // In chat_status, 18446744073709551615 is the largest unsigned 64-bit number, so the position
    // must survive as an integer; passing through a double would change it.
    return {
        // Entry, global options and output forms.
        {.name = "version", .args = {"version", "ignored"}, .out = "quor-router 0.1.5\n"},
        {.name = "version_json",
         .args = {"-V", "--json"},
         .out = "{\n  \"name\": \"quor-router\",\n  \"version\": \"0.1.5\"\n}\n"},
        {.name = "unknown_case",
         .args = {"Version"},
         .err = "error: unknown command 'Version' (run 'quor-router --help')\n",
         .status = 1},
        {.name = "unknown_json",
         .args = {"--json", "versions"},
         .out = json_error("unknown command 'versions' (run 'quor-router --help')"),
         .status = 1},
        {.name = "missing_socket_value",
         .args = {"--json", "ps", "--socket"},
         .err = "error: --socket requires a socket path\n",
         .status = 2},
        {.name = "missing_event_socket_value",
         .args = {"--event-socket"},
         .err = "error: --event-socket requires a socket path\n",
         .status = 2},
        {.name = "json_after_command",
         .args = {"ps", "--json"},
         .reply = ok(R"({"sessions":[]})"),
         .method = "session.list",
         .out = "{\n  \"sessions\": []\n}\n"},
        {.name = "socket_option_wins",
         .args = {"--state-dir", "/nowhere", "ps"},
         .reply = ok("{}"),
         .method = "session.list",
         .out = "No sessions.\n"},

        // Daemon client replies.
        {.name = "refusal",
         .args = {"ps"},
         .reply = R"({"id":"x","ok":false,"error":{"code":"busy","message":"try later"}})",
         .method = "session.list",
         .err = "error: busy: try later\n",
         .status = 1},
        {.name = "refusal_without_error",
         .args = {"ps"},
         .reply = R"({"id":"x","ok":false})",
         .method = "session.list",
         .err = "error: rpc_error: request failed\n",
         .status = 1},
        {.name = "refusal_json",
         .args = {"--json", "ps"},
         .reply = R"({"id":"x","ok":false})",
         .method = "session.list",
         .out = json_error("rpc_error: request failed"),
         .status = 1},
        {.name = "reply_without_ok",
         .args = {"ps"},
         .reply = R"({"id":"x"})",
         .method = "session.list",
         .err = "~error: invalid daemon RPC response: ",
         .status = 1},
        {.name = "reply_too_deep_to_print",
         .args = {"--json", "ps"},
         .reply = ok(std::string(100000, '[') + std::string(100000, ']')),
         .method = "session.list",
         .out = json_error("invalid daemon RPC response: reply nested deeper than 512 levels"),
         .status = 1},
        {.name = "reply_with_trailing_text",
         .args = {"ps"},
         .reply = R"({"id":"x","ok":true} x)",
         .method = "session.list",
         .err = "~error: invalid daemon RPC response: ",
         .status = 1},
        {.name = "empty_reply",
         .args = {"ps"},
         .reply = "",
         .method = "session.list",
         .err = "~error: invalid daemon RPC response: ",
         .status = 1},
        {.name = "error_without_message",
         .args = {"ps"},
         .reply = R"({"id":"x","ok":false,"error":{"code":"c"}})",
         .method = "session.list",
         .err = "~error: invalid daemon RPC response: ",
         .status = 1},
        {.name = "null_result_is_empty_object",
         .args = {"queue", "list", "s1"},
         .reply = R"({"id":"other","ok":true,"result":null})",
         .method = "queue.list",
         .params = R"({"id":"s1"})",
         .out = "{}\n"},
        {.name = "second_line_ignored",
         .args = {"queue", "list", "s1"},
         .reply = "{\"id\":\"x\",\"ok\":true,\"result\":[1]}  \ngarbage\n",
         .method = "queue.list",
         .params = R"({"id":"s1"})",
         .out = "[\n  1\n]\n"},

        // spawn, ps, inspect.
        {.name = "spawn_plain",
         .args = {"spawn"},
         .reply = ok(kSession),
         .method = "session.spawn",
         .params = R"({"cwd":"$CWD","headless":false,"is_review":false,"plugin_builder":false})",
         .out = kSessionLine},
        {.name = "claude_kind_override",
         .args = {"claude", "--kind", "codex", "fix", "it"},
         .reply = ok(kSession),
         .method = "session.spawn",
         .params =
             R"({"cwd":"$CWD","headless":false,"is_review":false,"kind":"codex","plugin_builder":false,"prompt":"fix it"})",
         .out = kSessionLine},
        {.name = "spawn_prompt_option_drops_words",
         .args = {"codex", "-m", "opus", "-p", "hello", "extra", "words", "--headless"},
         .reply = ok("[]"),
         .method = "session.spawn",
         .params =
             R"({"cwd":"$CWD","headless":true,"is_review":false,"kind":"codex","model_tier":"opus","plugin_builder":false,"prompt":"hello"})",
         .out = "-  kind=-  model=-  effort=-  profile=-  state=-  screen=-  \"\"\n"},
        {.name = "spawn_all_options",
         .args = {"spawn",
                  "--require",
                  "a",
                  "--require",
                  "b",
                  "--require",
                  "a",
                  "--effort",
                  "HIGH",
                  "--tier",
                  "gpt-6.1-terra",
                  "--class",
                  "Frontier",
                  "--cwd",
                  "/x",
                  "--title",
                  "--review",
                  "--device",
                  "d",
                  "--profile",
                  "p",
                  "--project",
                  "pr",
                  "--workspace",
                  "w",
                  "--request-key",
                  "k",
                  "--author-provider",
                  "anything",
                  "--plugin-builder",
                  "--",
                  "--json",
                  "-x"},
         .reply = ok("{}"),
         .method = "session.spawn",
         .params =
             R"({"author_provider":"anything","cwd":"/x","device_id":"d","effort":"high","headless":false,"is_review":false,"model_class":"frontier","model_tier":"terra","plugin_builder":true,"profile_id":"p","project":"pr","prompt":"--json -x","request_key":"k","requirements":["a","b","a"],"title":"--review","workspace":"w"})",
         .out = "-  kind=-  model=-  effort=-  profile=-  state=-  screen=-  \"\"\n"},
        {.name = "spawn_empty_words_prompt",
         .args = {"spawn", "", ""},
         .reply = ok("{}"),
         .method = "session.spawn",
         .params =
             R"({"cwd":"$CWD","headless":false,"is_review":false,"plugin_builder":false,"prompt":" "})",
         .out = "-  kind=-  model=-  effort=-  profile=-  state=-  screen=-  \"\"\n"},
        {.name = "spawn_missing_value_json",
         .args = {"spawn", "--title", "--json"},
         .out = json_error("--title requires <TEXT>"),
         .status = 1},
        {.name = "spawn_unknown_option",
         .args = {"spawn", "tidy", "the", "--verbose"},
         .err = "error: unknown spawn option '--verbose'\n",
         .status = 1},
        {.name = "spawn_single_dash",
         .args = {"spawn", "-"},
         .err = "error: unknown spawn option '-'\n",
         .status = 1},
        {.name = "spawn_bad_kind",
         .args = {"spawn", "--kind", " claude-code "},
         .err = "error: invalid session kind 'claude-code'; expected claude, codex, or shell\n",
         .status = 1},
        {.name = "spawn_bad_tier",
         .args = {"spawn", "--tier", "GPT-6.2-LUNA"},
         .err = "error: unsupported model 'gpt-6.2-luna'; use opus, sol, fable, astra, sonnet, "
                "terra, or luna\n",
         .status = 1},
        {.name = "spawn_help_anywhere",
         .args = {"codex", "--model", "x", "--help"},
         .out =
             "USAGE: quor-router codex [--tier <opus|sol|fable|astra|sonnet|terra|luna>] [--class "
             "<standard|frontier>] [--effort <low|medium|high|max>] [--plugin-builder] [--profile "
             "<ID>] [--device <ID>] [--headless] [--review] [--require <CAP>] [--cwd <DIR>] "
             "[PROMPT...]\n"},
        {.name = "ps_lines",
         .args = {"ps", "--project", "a", "--project", "b", "x"},
         .reply = ok(R"({"sessions":[)" + kSession + R"(,7]})"),
         .method = "session.list",
         .params = R"({"project":"b"})",
         .out =
             kSessionLine + "-  kind=-  model=-  effort=-  profile=-  state=-  screen=-  \"\"\n"},
        {.name = "ps_trailing_project",
         .args = {"ps", "--project", "a", "--project"},
         .reply = ok(R"({"sessions":"no"})"),
         .method = "session.list",
         .out = "No sessions.\n"},
        {.name = "inspect_screen",
         .args = {"inspect", "s1", "more"},
         .reply = ok(R"({"id":"s1","screen_lines":["a\u001b]0;x\u0007",1,"b"]})"),
         .method = "session.inspect",
         .params = R"({"id":"s1"})",
         .out = "s1  kind=-  model=-  effort=-  profile=-  state=-  screen=-  \"\"\n--- screen "
                "---\na]0;x\nb\n"},
        {.name = "inspect_usage",
         .args = {"inspect"},
         .err = "error: usage: quor-router inspect <SESSION_ID>\n",
         .status = 1},

        // steer, switch, action, queue.
        {.name = "steer_mode_between_words",
         .args = {"steer", "s1", "hi", "--mode", "QUEUE", "there"},
         .reply = ok(R"({"delivered":true})"),
         .method = "session.steer",
         .params = R"({"id":"s1","mode":"queue","prompt":"hi there"})",
         .out = "Delivered prompt to s1\n"},
        {.name = "steer_literal_after_dashes",
         .args = {"steer", "s1", "--", "--mode", "now"},
         .reply = ok(R"({"delivered":"true"})"),
         .method = "session.steer",
         .params = R"({"id":"s1","mode":"auto","prompt":"--mode now"})",
         .out = "Queued prompt for s1 (held_reason=queued)\n"},
        {.name = "steer_held_reason",
         .args = {"steer", "--mode", "now", "hi"},
         .reply = ok(R"({"delivered":false,"held_reason":"busy"})"),
         .method = "session.steer",
         .params = R"({"id":"--mode","mode":"auto","prompt":"now hi"})",
         .out = "Queued prompt for --mode (held_reason=busy)\n"},
        {.name = "steer_empty",
         .args = {"steer", "s1", " ", "--json"},
         .out = json_error("steer prompt must not be empty"),
         .status = 1},
        {.name = "steer_mode_missing",
         .args = {"steer", "s1", "hi", "--mode"},
         .err = "error: --mode requires auto|now|queue|interrupt\n",
         .status = 1},
        {.name = "switch_pairs",
         .args = {"switch", "s1", "--tier", "sonnet", "--effort", "max", "--prompt", "--tier"},
         .reply = ok(kSession),
         .method = "session.switch",
         .params = R"({"effort":"max","id":"s1","model_tier":"sonnet","prompt":"--tier"})",
         .out = kSessionLine},
        {.name = "switch_trailing_profile",
         .args = {"switch", "s1", "--profile"},
         .reply = ok("{}"),
         .method = "session.switch",
         .params = R"({"id":"s1"})",
         .out = "-  kind=-  model=-  effort=-  profile=-  state=-  screen=-  \"\"\n"},
        {.name = "switch_unknown_flag",
         .args = {"switch", "s1", "--tier", "opus", "extra"},
         .err = "error: unknown switch flag 'extra'\n",
         .status = 1},
        {.name = "switch_effort_missing",
         .args = {"switch", "s1", "--effort"},
         .err = "error: --effort requires low|medium|high|max\n",
         .status = 1},
        {.name = "action_stop",
         .args = {"action", "s1", "STOP"},
         .reply = ok(R"({"stopped":true})"),
         .method = "session.stop",
         .params = R"({"id":"s1"})",
         .out = "Stopped session s1\n"},
        {.name = "action_alias",
         .args = {"action", "s1", "Trust-Folder"},
         .reply = ok(R"({"applied":true})"),
         .method = "session.action",
         .params = R"({"action":"trust_folder","id":"s1"})",
         .out = "Applied trust_folder on s1\n"},
        {.name = "action_not_applied",
         .args = {"action", "s1", "approve"},
         .reply = ok(R"({"applied":false})"),
         .method = "session.action",
         .params = R"({"action":"approve","id":"s1"})",
         .err = "error: The session did not accept approve on s1\n",
         .status = 1},
        {.name = "action_stop_with_space",
         .args = {"action", "s1", "stop "},
         .err = "error: invalid action 'stop'; expected approve, deny, trust_folder, or ctrl_c\n",
         .status = 1},
        {.name = "queue_needs_id",
         .args = {"queue", "list"},
         .err = "error: queue subcommand requires <SESSION_ID>\n",
         .status = 1},
        {.name = "queue_unknown",
         .args = {"queue", "bogus", "s1"},
         .err = "error: unknown queue subcommand 'bogus'\n",
         .status = 1},
        {.name = "queue_move_plus",
         .args = {"queue", "move", "s1", "p1", "+3"},
         .reply = ok("{}"),
         .method = "queue.move",
         .params = R"({"id":"s1","index":3,"prompt_id":"p1"})",
         .out = "{}\n"},
        {.name = "queue_move_default",
         .args = {"queue", "move", "s1", "p1"},
         .reply = ok("{}"),
         .method = "queue.move",
         .params = R"({"id":"s1","index":0,"prompt_id":"p1"})",
         .out = "{}\n"},
        {.name = "queue_move_bad_index",
         .args = {"queue", "move", "s1", "p1", "two"},
         .reply = ok("{}"),
         .method = "queue.move",
         .params = R"({"id":"s1","index":0,"prompt_id":"p1"})",
         .out = "{}\n"},
        {.name = "queue_add",
         .args = {"queue", "add", "s1", "do", "this"},
         .reply = ok(R"({"queued_prompts":[]})"),
         .method = "queue.add",
         .params = R"({"id":"s1","prompt":"do this"})",
         .out = "{\n  \"queued_prompts\": []\n}\n"},
        {.name = "queue_add_empty",
         .args = {"queue", "add", "s1"},
         .err = "error: queue add requires <PROMPT...>\n",
         .status = 1},

        // daemon status/stop and usage.
        {.name = "daemon_status_defaults",
         .args = {"daemon"},
         .reply = ok(R"({"pid":1.5,"uptime_secs":7})"),
         .method = "daemon.ping",
         .out = "quord v0.1.5 running (pid=0, uptime=7s, socket=$TMP/d.sock)\n"},
        {.name = "daemon_status_json",
         .args = {"daemon", "status", "--json"},
         .reply = ok(R"({"pid":3,"running":false,"version":"9"})"),
         .method = "daemon.ping",
         .out = "{\n  \"pid\": 3,\n  \"running\": true,\n  \"version\": \"9\"\n}\n"},
        {.name = "daemon_status_refused",
         .args = {"daemon", "status"},
         .reply = R"({"id":"x","ok":false})",
         .method = "daemon.ping",
         .err = "error: the running daemon rejected its status request\n",
         .status = 1},
        {.name = "daemon_stop",
         .args = {"daemon", "stop", "x"},
         .reply = ok("{}"),
         .method = "daemon.shutdown",
         .out = "quord stopped\n"},
        {.name = "daemon_stop_refused",
         .args = {"daemon", "stop", "--json"},
         .reply = R"({"id":"x","ok":false})",
         .method = "daemon.shutdown",
         .out = "{\n  \"stopped\": false\n}\n"},
        {.name = "daemon_start_running",
         .args = {"daemon", "start", "--http-port", "x"},
         .reply = ok(R"({"pid":42})"),
         .method = "daemon.ping",
         .out = "quord running (pid=42, socket=$TMP/d.sock)\n"},
        {.name = "daemon_help",
         .args = {"--json", "daemon", "-h"},
         .out = "USAGE: quor-router daemon <start|stop|status|install|setup-hooks> [--http-port "
                "<PORT>] "
                "[--claude-dir <DIR>] [--write]\n"},
        {.name = "daemon_unknown",
         .args = {"daemon", "restart"},
         .err = "error: unknown daemon subcommand 'restart'\n",
         .status = 1},

        // board and worker.
        {.name = "board_status_rewrites_names",
         .args = {"board"},
         .reply = ok(
             R"({"channel":"projects/tarvell","project":"TarVell","x":{"channel":"projects/TARVELL","project":" tarvell"}})"),
         .method = "board.status",
         .out = "{\n  \"channel\": \"projects/quor\",\n  \"project\": \"quor\",\n  \"x\": {\n    "
                "\"channel\": "
                "\"projects/TARVELL\",\n    \"project\": \" tarvell\"\n  }\n}\n"},
        {.name = "board_json_keeps_names",
         .args = {"board", "status", "--json"},
         .reply = ok(R"({"project":"tarvell"})"),
         .method = "board.status",
         .out = "{\n  \"project\": \"tarvell\"\n}\n"},
        {.name = "board_claim_default",
         .args = {"board", "claim", "--project"},
         .reply = ok("{}"),
         .method = "board.tasks.claim_and_route",
         .params = R"({"cwd":"$REALCWD","id_or_channel":"dev","project":null,"ready":true})",
         .out = "{}\n"},
        {.name = "board_claim_bad_dir",
         .args = {"board", "claim", "T-1", "--cwd", "/no/such/dir"},
         .err = "error: Choose an existing project directory: /no/such/dir\n",
         .status = 1},
        {.name = "board_connect",
         .args = {"board", "connect", "--url", "u", "--channel", "a", "--mode", "m", "--token", "t",
                  "--url"},
         .reply = ok("{}"),
         .method = "board.connect",
         .params = R"({"channels":["a"],"mode":"m","token":"t"})",
         .out = "{}\n"},
        {.name = "board_connect_token_stdin",
         .args = {"board", "connect", "--token-stdin"},
         .reply = ok("{}"),
         .method = "board.connect",
         .params = R"({"mode":"local","token":"s3cret"})",
         .out = "{}\n",
         .input = "s3cret\n"},
        {.name = "board_subscribe_trailing_channel",
         .args = {"board", "subscribe", "general", "--channel"},
         .err = "error: usage: quor-router board subscribe <CHANNEL> [--project <NAME>] "
                "[--auto-claim]\n",
         .status = 1},
        {.name = "board_subscribe",
         .args = {"board", "subscribe", "b", "--channel", "a", "--auto-claim"},
         .reply = ok("{}"),
         .method = "board.channels.subscribe",
         .params = R"({"auto_claim":true,"channel":"a","project":null})",
         .out = "{}\n"},
        {.name = "board_tasks",
         .args = {"board", "tasks", "--channel", "--state", "open"},
         .reply = ok("{}"),
         .method = "board.tasks.list",
         .params = R"({"channel":"--state","state":null})",
         .out = "{}\n"},
        {.name = "board_create_task",
         .args = {"board", "create-task", "--label", "a=b=c", "--label", "nolabel", "--need", "n",
                  "--acceptance", "  tests pass ", "--estimate-seconds", "+7", "Fix", "it"},
         .reply = ok("{}"),
         .method = "board.tasks.create",
         .params =
             R"({"channel":"dev","estimate_seconds":7,"labels":{"a":"b=c"},"needs":["n"],"text":"Fix it\nAcceptance: tests pass"})",
         .out = "{}\n"},
        {.name = "board_create_task_bad_estimate",
         .args = {"board", "create-task", "--estimate-seconds", "0", "x"},
         .err = "error: --estimate-seconds needs a positive integer\n",
         .status = 1},
        {.name = "board_create_task_bad_acceptance",
         .args = {"board", "create-task", "--acceptance", "--estimate-seconds", "5", "x"},
         .err = "error: --acceptance requires a completion criterion\n",
         .status = 1},
        {.name = "board_complete",
         .args = {"board", "complete", "T-1", "--result", "ok", "extra"},
         .reply = ok("{}"),
         .method = "board.tasks.complete",
         .params = R"({"id":"T-1","result":"ok"})",
         .out = "{}\n"},
        {.name = "board_threads_bad",
         .args = {"board", "threads", "general", "--after", "x"},
         .err = "error: usage: quor-router board threads <CHANNEL> [--before <CURSOR>]\n",
         .status = 1},
        {.name = "board_block_blank",
         .args = {"board", "block", "T-1", " "},
         .err = "error: board block requires <REASON...>\n",
         .status = 1},
        {.name = "board_unknown",
         .args = {"board", "frob"},
         .err = "error: unknown board subcommand 'frob'\n",
         .status = 1},
        // Every board subcommand answers --help with its usage and sends nothing; a word that
        // looks like an option is refused unless it follows "--".
        {.name = "board_create_task_help",
         .args = {"board", "create-task", "--help"},
         .out = "~USAGE: quor-router board create-task "},
        {.name = "board_help_after_words",
         .args = {"board", "complete", "T-1", "-h"},
         .out = "USAGE: quor-router board complete <TASK_ID> [--result <TEXT>]\n"},
        {.name = "board_search_help", .args = {"board", "search", "fix", "--help"}, .out = "~USAGE: quor-router board search "},
        {.name = "board_status_help", .args = {"board", "status", "--help"}, .out = "USAGE: quor-router board status\n"},
        {.name = "board_create_task_unknown_option",
         .args = {"board", "create-task", "--frob", "Fix", "it"},
         .err = "error: Unexpected argument --frob\n",
         .status = 1},
        {.name = "board_help", .args = {"board", "--help"}, .out = "~USAGE:\n    quor-router board status\n"},
        {.name = "board_threads_unknown_option",
         .args = {"board", "threads", "--foo"},
         .err = "error: usage: quor-router board threads <CHANNEL> [--before <CURSOR>]\n",
         .status = 1},
        {.name = "board_threads_before",
         .args = {"board", "threads", "general", "--before", "c1"},
         .reply = ok("{}"),
         .method = "board.threads.list",
         .params = R"({"before":"c1","channel":"general"})",
         .out = "{}\n"},
        {.name = "board_threads_dashed_channel",
         .args = {"board", "threads", "--", "-ops"},
         .reply = ok("{}"),
         .method = "board.threads.list",
         .params = R"({"before":null,"channel":"-ops"})",
         .out = "{}\n"},
        {.name = "board_search_short_option",
         .args = {"board", "search", "fix", "-x"},
         .err = "error: unknown search option -x\n",
         .status = 1},
        {.name = "board_search_dashed_word_after_dashes",
         .args = {"board", "search", "--", "-x"},
         .reply = ok(R"({"hits":[]})"),
         .method = "board.search",
         .params = R"({"query":"-x"})",
         .out = "~0 results"},
        {.name = "board_subscribe_unknown_option",
         .args = {"board", "subscribe", "-x", "general"},
         .err = "error: Unexpected argument -x\n",
         .status = 1},
        {.name = "board_create_task_after_dashes",
         .args = {"board", "create-task", "--", "--help", "is", "a", "title"},
         .reply = ok("{}"),
         .method = "board.tasks.create",
         .params = R"({"channel":"dev","estimate_seconds":null,"labels":{},"needs":[],"text":"--help is a title"})",
         .out = "{}\n"},
        {.name = "board_block_after_dashes",
         .args = {"board", "block", "T-1", "--", "-5", "degrees"},
         .reply = ok("{}"),
         .method = "board.tasks.block",
         .params = R"({"id":"T-1","reason":"-5 degrees"})",
         .out = "{}\n"},
        {.name = "board_claim_dashed_target",
         .args = {"board", "claim", "--cwd", "/", "--", "--ready"},
         .reply = ok("{}"),
         .method = "board.tasks.claim_and_route",
         .params = R"({"cwd":"/","id_or_channel":"--ready","project":null,"ready":false})",
         .out = "{}\n"},
        // Option names after "--" are plain words, which connect and tasks ignore.
        {.name = "board_connect_after_dashes",
         .args = {"board", "connect", "--channel", "ops", "--", "--token", "s", "--channel", "x"},
         .reply = ok("{}"),
         .method = "board.connect",
         .params = R"({"channels":["ops"],"mode":"local"})",
         .out = "{}\n"},
        {.name = "board_tasks_after_dashes",
         .args = {"board", "tasks", "--state", "open", "--", "--channel", "x"},
         .reply = ok("{}"),
         .method = "board.tasks.list",
         .params = R"({"channel":null,"state":"open"})",
         .out = "{}\n"},
        {.name = "board_connect_unknown_option",
         .args = {"board", "connect", "--tokn", "s"},
         .err = "error: Unexpected argument --tokn\n",
         .status = 1},
        {.name = "board_tasks_unknown_option",
         .args = {"board", "tasks", "-s", "open"},
         .err = "error: Unexpected argument -s\n",
         .status = 1},
        {.name = "board_search",
         .args = {"board", "search", "fix", "--state", "open", "--limit", "+20", "--channel",
                  "-", "--", "-x"},
         .reply = ok(
             R"({"hits":[{"id":"T-1","title":"Fix\nlogin","channel":"projects/tarvell","state":"open","match_kind":"title"},{"id":7}],"mode":"hybrid","semantic_state":"ready","indexed":3})"),
         .method = "board.search",
         .params = R"({"channel":"-","limit":20,"query":"fix -x","state":"open"})",
         .out = "2 results \xC2\xB7 hybrid search \xC2\xB7 semantic index ready (3/null)\n"
                "T-1  Fixlogin  #projects/quor  [open]  title\n    #  []  \n"},
        {.name = "board_search_twice",
         .args = {"board", "search", "--state", "a", "--state", "b"},
         .err = "error: --state was supplied twice\n",
         .status = 1},
        {.name = "board_search_limit",
         .args = {"board", "search", "--limit", "501"},
         .err = "error: --limit must be between 1 and 500\n",
         .status = 1},
        {.name = "board_search_value",
         .args = {"board", "search", "--channel", "--state"},
         .err = "error: --channel requires a value\n",
         .status = 1},
        {.name = "board_search_unknown",
         .args = {"board", "search", "--label", "x"},
         .err = "error: unknown search option --label\n",
         .status = 1},
        {.name = "board_estimate",
         .args = {"board", "estimate", "--channel", "dev", "--", "-v", "flag"},
         .reply = ok("{}"),
         .method = "board.estimate",
         .params = R"({"channel":"dev","text":"-v flag"})",
         .out = "{}\n"},
        {.name = "board_estimate_no_channel",
         .args = {"board", "estimate", "Fix", "login"},
         .err = "error: usage: quor-router board estimate --channel <CHANNEL> [--recipe <RECIPE>] "
                "<TITLE...>\n",
         .status = 1},
        {.name = "board_usage_extra",
         .args = {"board", "usage", "extra"},
         .err = "error: Unexpected argument extra\n",
         .status = 1},
        {.name = "board_analytics",
         .args = {"board", "analytics", "--channel", "a", "--channel", "b"},
         .reply = ok("{}"),
         .method = "board.analytics",
         .params = R"({"channel":"b"})",
         .out = "{}\n"},
        {.name = "worker_usage",
         .args = {"worker", "--channel", "--loop"},
         .err = "error: usage: quor-router worker <--once|--loop> [--channel <CH>] [--project "
                "<NAME>]\n",
         .status = 1},
        {.name = "worker_once",
         .args = {"worker", "--once", "--loop", "--interval-ms", "soon", "--channel"},
         .reply = ok(R"({"claimed":false})"),
         .method = "board.worker.tick",
         .params = R"({"channel":null,"cwd":"$REALCWD","project":null})",
         .out = "{\n  \"claimed\": false\n}\n"},
        {.name = "worker_unknown",
         .args = {"worker", "--loop", "now"},
         .err = "error: unknown worker flag 'now'\n",
         .status = 1},
        {.name = "worker_help",
         .args = {"worker", "--once", "-h"},
         .out = "USAGE: quor-router worker <--once|--loop> [--channel <CH>] [--project <NAME>] "
                "[--cwd <DIR>] "
                "[--interval-ms <MS>]\n"},

        // devices.
        {.name = "devices_list",
         .args = {"devices"},
         .reply = ok("[]"),
         .method = "devices.list",
         .out = "[]\n"},
        {.name = "devices_activity",
         .args = {"devices", "activity", "--limit", "200", "--device", "d"},
         .reply = ok("{}"),
         .method = "device.activity",
         .params = R"({"device_id":"d","limit":200})",
         .out = "{}\n"},
        {.name = "devices_activity_limit",
         .args = {"devices", "activity", "--limit", "201"},
         .err = "error: Use a limit between 1 and 200\n",
         .status = 1},
        {.name = "devices_activity_dangling",
         .args = {"devices", "activity", "--bogus"},
         .err = "error: Activity options require a value\n",
         .status = 1},
        {.name = "devices_short_name",
         .args = {"devices", "short-name", "a"},
         .err = "error: usage: quor-router devices short-name <ID> <AB12>\n",
         .status = 1},
        {.name = "devices_pair_command",
         .args = {"devices", "pair-command", "box", "--name"},
         .reply = ok("{}"),
         .method = "devices.pair_command",
         .params = R"({"name":"box","role":"server"})",
         .out = "{}\n"},
        {.name = "devices_recipe_text",
         .args = {"devices", "recipe", "--tunnel", "t", "--quick", "--hostname"},
         .reply = ok(R"({"markdown":"# Hi\u001b[2J\n\tok\u009b\n"})"),
         .method = "devices.recipe",
         .params =
             R"({"hostname":null,"name":"remote-node","quick":true,"role":"server","tunnel":"t"})",
         .out = "# Hi[2J\n\tok\n"},
        {.name = "devices_recipe_no_markdown",
         .args = {"devices", "recipe", "--tunnel"},
         .reply = ok("{}"),
         .method = "devices.recipe",
         .params =
             R"({"hostname":null,"name":"remote-node","quick":false,"role":"server","tunnel":null})"},
        {.name = "devices_ssh_config",
         .args = {"devices", "ssh-config", "--host", "h", "--hostname", "n", "--user", "u"},
         .reply = ok("{}"),
         .method = "devices.ssh_config",
         .params =
             R"({"cloudflared_bin":null,"host":"h","hostname":"n","ssh_config_path":null,"user":"u","write":false})",
         .out = "{}\n"},
        {.name = "devices_add_remote_missing",
         .args = {"devices", "add-remote", "--name", "n", "--tunnel-url", "u", "--bearer-token"},
         .err = "error: usage: quor-router devices add-remote --name <NAME> --tunnel-url "
                "<HTTPS_URL> --bearer-token <TOKEN>\n",
         .status = 1},
        {.name = "devices_toggle",
         .args = {"devices", "toggle-stream", "d", "--disable"},
         .reply = ok("{}"),
         .method = "devices.toggle_stream",
         .params = R"({"enabled":false,"id":"d"})",
         .out = "{}\n"},
        {.name = "devices_toggle_bad",
         .args = {"devices", "toggle-stream", "d", " Y "},
         .err = "error: invalid boolean 'y'; expected true or false\n",
         .status = 1},
        {.name = "devices_tunnel_start",
         .args = {"devices", "tunnel-start", "--port", "7000", "--port", "x", "--scope", "ADMIN",
                  "--publish"},
         .reply = ok("{}"),
         .method = "devices.tunnel_start",
         .params = R"({"publish":true,"quick":false,"rotate_token":false,"scope":"admin"})",
         .out = "{}\n"},
        {.name = "devices_unknown",
         .args = {"devices", "frob"},
         .err = "error: unknown devices subcommand 'frob'\n",
         .status = 1},

        // profiles and policy.
        {.name = "profiles_list",
         .args = {"profiles"},
         .reply = ok(
             R"({"profiles":[{"provider":"claude","id":"a","signed_in":"true","work_busy":true},5]})"),
         .method = "radozu.profiles.list",
         .out = "claude/a  label=\"-\"  signed_in=false  personal_busy=false  work_busy=true\n"
                "-/-  label=\"-\"  signed_in=false  personal_busy=false  work_busy=false\n"},
        {.name = "profiles_add_positional",
         .args = {"profiles", "add", "claude", "work"},
         .reply = ok("{}"),
         .method = "radozu.profiles.add",
         .params = R"({"email":null,"id":"work","label":"work","provider":"claude"})",
         .out = "{}\n"},
        {.name = "profiles_add_missing_id",
         .args = {"profiles", "add", "--provider", "codex", "x"},
         .err = "error: usage: quor-router profiles add --provider <claude|codex> --id <ID> "
                "[--label <LABEL>] [--email <EMAIL>]\n",
         .status = 1},
        {.name = "profiles_login",
         .args = {"profiles", "login", "--bogus", "codex", "--no-open"},
         .reply = ok("{}"),
         .method = "radozu.profiles.login",
         .params = R"({"id":"default","open_browser":false,"provider":"codex"})",
         .out = "{}\n"},
        {.name = "profiles_redeem_positional_wins",
         .args = {"profiles", "redeem-reset", "--provider", "x", "a", "b"},
         .reply = ok("{}"),
         .method = "radozu.profiles.redeem_reset",
         .params = R"({"id":"b","provider":"a"})",
         .out = "{}\n"},
        {.name = "policy_get",
         .args = {"policy"},
         .reply = ok("{}"),
         .method = "radozu.policy.get",
         .out = "{}\n"},
        {.name = "policy_set",
         .args = {"policy", "set", "--interactive-provider", "--headless-provider",
                  "--model-fallback", "ON", "--cross-family-review"},
         .reply = ok("{}"),
         .method = "radozu.policy.update",
         .params =
             R"({"interactive_preferred_provider":"--headless-provider","model_fallback":true})",
         .out = "{}\n"},
        {.name = "policy_set_continuation_not_echoed",
         .args = {"policy", "set", "--project-continuation", "true"},
         .reply = ok("{}"),
         .method = "radozu.policy.update",
         .params = R"({"project_continuation":true})",
         .err = "error: Update the local QUOR daemon to set automatic project continuation.\n",
         .status = 1},
        {.name = "policy_set_continuation_echoed",
         .args = {"policy", "set", "--project-continuation", "no"},
         .reply = ok(R"({"project_continuation":false})"),
         .method = "radozu.policy.update",
         .params = R"({"project_continuation":false})",
         .out = "{\n  \"project_continuation\": false\n}\n"},
        {.name = "policy_set_pin",
         .args = {"policy", "set", "--pin"},
         .err = "error: Project model pins are retired. Choose a model on the session or Board "
                "task.\n",
         .status = 1},
        {.name = "policy_set_max_effort_missing",
         .args = {"policy", "set", "--max-effort-only"},
         .err = "error: --max-effort-only requires true or false\n",
         .status = 1},
        {.name = "policy_automation_set",
         .args = {"policy", "automation", "--set", R"({"b":[1],"a":null})"},
         .reply = ok("{}"),
         .method = "radozu.automation.set",
         .params = R"({"a":null,"b":[1]})",
         .out = "{}\n"},
        {.name = "policy_automation_too_deep",
         .args = {"policy", "automation", "--set",
                  std::string(60000, '[') + std::string(60000, ']')},
         .err = "error: JSON nested deeper than 512 levels\n",
         .status = 1},
        {.name = "policy_automation_usage",
         .args = {"policy", "automation", "--set"},
         .err = "error: usage: quor-router policy automation [--set <JSON>]\n",
         .status = 1},

        // chat, session usage, project continuation.
        {.name = "chat_capabilities",
         .args = {"chat", "capabilities"},
         .reply = ok(R"({"version":"1"})"),
         .method = "chat.capabilities",
         .out = "Local chat protocol \"1\"\n"},
        {.name = "chat_status",
         .args = {"chat", "status", "c1", "0", "."},
         .reply = ok("{}"),
         .method = "chat.poll",
         .params = R"({"after":18446744073709551615,"cwd":"$REALCWD","id":"c1","started_at":0})",
         .out = "c1 \xC2\xB7 unknown \xC2\xB7 unknown\n"},
        {.name = "chat_bad_time",
         .args = {"chat", "stop", "c1", "12a", "."},
         .err = "error: Invalid chat start time.\n",
         .status = 1},
        {.name = "chat_bad_folder",
         .args = {"chat", "stop", "c1", "1", "/no/such"},
         .err = "error: Cannot open that project folder.\n",
         .status = 1},
        {.name = "chat_bad_verb",
         .args = {"chat", "poll", "c1", "1", "."},
         .err = "error: Choose status or stop.\n",
         .status = 1},
        {.name = "session_usage",
         .args = {"session-usage", "s1", "--started-at", "+5"},
         .reply = ok(
             R"({"conversation":{"id":"c"},"tokens":{"total":1200,"input":1000,"output":200},"generations":[{"id":"g","source":"shared","coverage":"shared"},{"provider":"codex","source":"native","coverage":"partial"},{}]})"),
         .method = "session.usage",
         .params = R"({"id":"s1","started_at":5})",
         .out = "Conversation c \xC2\xB7 unavailable coverage\n1200 tokens \xC2\xB7 1000 input "
                "\xC2\xB7 200 output\n"
                "g \xC2\xB7 shared \xC2\xB7 Counted with the same native thread\n"
                "codex \xC2\xB7 native \xC2\xB7 partial \xC2\xB7 Token count unavailable\n"
                " \xC2\xB7 Token count unavailable\n"},
        {.name = "session_usage_bad",
         .args = {"session-usage", "a/b", "--started-at", "5"},
         .err = "error: usage: quor-router session-usage SESSION --started-at SECONDS [--json]\n",
         .status = 1},
        {.name = "project_continue",
         .args = {"project-continue", "s1", "--profile", "p", "--started-at", "9"},
         .reply = ok("{}"),
         .method = "session.project_continue",
         .params = R"({"expected_started_at":9,"id":"s1","profile_id":"p"})",
         .out = "Project continuation pending \xC2\xB7 waiting for a session\n"},
        {.name = "project_continue_twice",
         .args = {"project-continue", "s1", "--started-at", "9", "--started-at", "9"},
         .err = "error: usage: quor-router project-continue SESSION --started-at SECONDS "
                "[--profile ID]\n",
         .status = 1},

        // fleet.
        {.name = "fleet_list",
         .args = {"fleet"},
         .reply = ok("[]"),
         .method = "fleet.list",
         .out = "[]\n"},
        {.name = "fleet_list_option",
         .args = {"fleet", "list", "--peer", "p"},
         .err = "error: Unexpected option for fleet list\n",
         .status = 1},
        {.name = "fleet_bad_option_first",
         .args = {"fleet", "bogus", "--zz"},
         .err = "error: Unknown fleet bogus option --zz\n",
         .status = 1},
        {.name = "fleet_trust",
         .args = {"fleet", "trust", "--peer", "p", "--host", "h", "--send"},
         .reply = ok("{}"),
         .method = "fleet.trust",
         .params = R"({"activity":false,"host_id":"h","inspect":false,"peer_id":"p","send":true})",
         .out = "{}\n"},
        {.name = "fleet_trust_twice",
         .args = {"fleet", "trust", "--send", "--send"},
         .err = "error: Unknown fleet trust option --send\n",
         .status = 1},
        {.name = "fleet_trust_incoming",
         .args = {"fleet", "trust-incoming", "--host", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
         .reply = ok("{}"),
         .method = "fleet.trust_incoming",
         .params =
             R"({"activity":false,"host_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","inspect":false,"send":false})",
         .out = "{}\n"},
        {.name = "fleet_inspect_missing",
         .args = {"fleet", "inspect", "--peer", "p", "--host", "h", "--started-at", "1"},
         .err = "error: Missing --session\n",
         .status = 1},
        {.name = "fleet_repeated",
         .args = {"fleet", "inspect", "--peer", "p", "--peer", "q"},
         .err = "error: Repeated --peer\n",
         .status = 1},
        {.name = "fleet_send_stdin",
         .args = {"fleet", "send", "--peer", "p", "--host", "h", "--session", "s", "--started-at",
                  "+42", "--message-id", "6ba7b8109dad11d180b400c04fd430c8", "--text-stdin"},
         .reply = ok("{}"),
         .method = "fleet.send",
         .params =
             R"({"message_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","target":{"host_id":"h","peer_id":"p","session_id":"s","started_at":42},"text":" hi\n"})",
         .out = "{}\n",
         .input = " hi\n"},
        {.name = "fleet_send_no_text",
         .args = {"fleet", "send", "--peer", "p", "--host", "h", "--session", "s", "--started-at",
                  "1", "--message-id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
         .err = "error: Missing --text\n",
         .status = 1},
        {.name = "fleet_activity",
         .args = {"fleet", "activity", "--peer", "p", "--host", "h", "--before", "c"},
         .reply = ok("{}"),
         .method = "fleet.activity",
         .params = R"({"host_id":"h","page":{"before":"c","limit":100},"peer_id":"p"})",
         .out = "{}\n"},
    };
}

// Adds nothing to the gtest base but the parameter type. The folder, socket and daemon are locals
// of the test body instead, so their lifetimes follow the order in which they are declared there.
class Golden : public ::testing::TestWithParam<Row> {};

// Runs one row from start to end: listen on a private socket, run the CLI against it, then compare
// the recorded request before the output and status. The request comes first because a wrong
// request usually explains wrong output as well.
TEST_P(Golden, RequestAndOutput) {
    // A reference is enough, since gtest keeps the parameter alive for the whole test.
    const Row& row = GetParam();
    // Declared before the daemon so that it is destroyed after it; the folder holding the socket
    // outlives the listener that uses it.
    TempDir tmp;
    // The file name is part of the expectations: the daemon status and start rows print the path
    // as $TMP/d.sock, so renaming it here means changing those rows. Keep it short, as Unix socket
    // paths have a small fixed limit.
    std::string socket = tmp / "d.sock";
    // Must exist before the CLI is started, or the first connection would find no socket. The
    // newline ends the reply, as the protocol is one line for each message. second_line_ignored
    // already holds a line break and more text, which shows that the client stops reading at the
    // first line's end.
    FakeDaemon daemon(socket, row.reply.empty() ? "" : row.reply + "\n");
    // Points each path the CLI may look up into the row's own folder, so a run neither reads nor
    // changes the user's real state. QUORD_BIN names a file that is not created here, so there is
    // no daemon program behind it to stand in for the recording one. The explicit control socket
    // is also what socket_option_wins depends on: with --state-dir set to /nowhere, the request
    // must still arrive at d.sock.
    std::map<std::string, std::string> env = {{"HOME", tmp.path()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"QUOR_CONTROL_SOCKET", socket},
                                              {"QUOR_EVENT_SOCKET", tmp / "ev.sock"},
                                              {"QUOR_STATE_DIR", tmp / "state"},
                                              {"QUORD_BIN", tmp / "missing-quord"}};
    // Assignment through the index replaces an existing entry, where insert would keep the default
    // and silently ignore the row's value.
    for (const auto& [k, v] : row.env) env[k] = v;
    // Gives back the finished run with its output, errors and exit status. The checks below rely
    // on the process having ended, since the recorded requests are read just once.
    RunResult run = run_cli(row.args, env, row.input);
    // Turns the text of a row into the text for this run. It is applied to expectations alone, and
    // a leading "~" passes through untouched, so prefix rows can use placeholders too. Paths are
    // inserted without JSON escaping, which means the working and temporary folders must not
    // contain quotes or backslashes.
    auto subst = [&](std::string text) {
        // The folder with symbolic links resolved. Commands such as board claim, worker and chat
        // status send this form, and a relative "." given to chat status has to be expanded to it.
        text = replace_all(text, "$REALCWD", fs::canonical(fs::current_path()).string());
        // The folder as the system reports it, which the spawn rows expect. The two placeholders
        // cannot disturb each other, because "$CWD" does not occur inside "$REALCWD". Both are
        // taken from the test process, so the CLI has to be run in the same folder.
        text = replace_all(text, "$CWD", fs::current_path().string());
        // Needed because the folder is new for each test and its path cannot be written in the
        // table.
        return replace_all(text, "$TMP", tmp.path());
    };
    // Read after the CLI has finished, so that a second request sent late in the run is counted as
    // well.
    auto lines = daemon.lines();
    // For these rows the CLI must decide by itself. In spawn_bad_kind, for instance, the default
    // reply is a success, so a request that slipped through could go unnoticed without this check.
    if (row.method.empty()) {
        // The first request is put in the failure message, since its method usually shows which
        // check let the words through.
        EXPECT_TRUE(lines.empty()) << "unexpected request: " << (lines.empty() ? "" : lines[0]);
    } else {
        // ASSERT and not EXPECT, because the next statement reads the first line and there may be
        // none. Demanding exactly one also catches repeats: worker_once gives both --once and
        // --loop and must send a single tick, and daemon_start_running must stop after one ping.
        // When this fails, output and status are not compared.
        ASSERT_EQ(lines.size(), 1u);
        // The request's own id is replaced by the fixed word ID before comparing. For
        // inspect_screen the full text is
        // {"id":"ID","method":"session.inspect","params":{"id":"s1"}} and a newline, so member
        // order, the absence of extra members and the line end are pinned together. Placeholders
        // are expanded over the joined text, which is how $CWD inside the parameters gets its
        // value.
        EXPECT_EQ(normalize_request(lines[0]), subst(R"({"id":"ID","method":")" + row.method +
                                                     R"(","params":)" + row.params + "}\n"));
    }
    // Expanded first and compared second, so the rule about a leading "~" is applied to the final
    // text and the length of the prefix is right even when a placeholder grew.
    expect_text(subst(row.out), run.out, "stdout");
    expect_text(subst(row.err), run.err, "stderr");
    // Checked even when the texts differ. A row such as action_not_applied needs it: the daemon
    // answers with success, yet the command has to fail because applied is false.
    EXPECT_EQ(run.status, row.status);
}

// Registers one test per row under its name, for example
// Commands/Golden.RequestAndOutput/spawn_plain, so a filter can pick a single row and a failure
// names it. Without the lambda gtest would number the cases, and inserting a row would rename
// those after it.
INSTANTIATE_TEST_SUITE_P(Commands, Golden, ::testing::ValuesIn(rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Help is reached in three ways: with no words, with the option, and with the command followed by
// a word that is ignored. All three must print the same bytes, and --json does not turn them into
// an object.
TEST(Entry, HelpTextIsFixedAndIgnoresJson) {
    // Serves as HOME alone. No socket is named and no daemon is started, so help has to work
    // without either.
    TempDir tmp;
    // The expected text is read from the source folder, not from the build, so a change to the
    // help text needs the same change in the fixture.
    std::string golden = read_file(source_dir() + "/fixtures/help.txt");
    // Stops the test if the fixture has no content; an empty expectation would otherwise be met by
    // a program that prints nothing.
    ASSERT_FALSE(golden.empty());
    // The first entry is an empty list of words, the bare command. It belongs with the others
    // because running without words counts as a request for help and not as a mistake.
    for (auto args :
         std::vector<std::vector<std::string>>{{}, {"--json", "--help"}, {"help", "x"}}) {
        // Nothing is passed for standard input, so the defaults of run_cli apply here.
        RunResult run = run_cli(args, {{"HOME", tmp.path()}});
        EXPECT_EQ(run.out, golden);
        // Pins success for the bare command as well, where many programs report a usage error.
        EXPECT_EQ(run.status, 0);
    }
}

// Follows the default paths through three runs, each with less given than the one before: a
// --state-dir option, then the QUOR_STATE_DIR variable, then HOME alone. The runs share one
// folder, and the later two depend on nothing listening at the control socket paths they work out.
TEST(Entry, EnvironmentDefaultsFollowTheStateFolder) {
    TempDir tmp;
    // The socket comes from the variable; the event socket follows --state-dir.
    fs::create_directories(tmp / "st");
    // The folder has to be created first, as a socket cannot be bound in a folder that does not
    // exist. The file name events.sock is the one the CLI must derive from the state folder; it is
    // not passed to it anywhere.
    FakeDaemon moved(tmp / "st/events.sock");
    // QUOR_EVENT_SOCKET is left unset on purpose, since it would hide the derived path. Nothing
    // listens on c.sock, so a hook that needed the control socket could not succeed. The option
    // stands behind the command's own words, which also shows that global options are collected
    // from there.
    RunResult run = run_cli({"hook", "Stop", "--state-dir", tmp / "st", "--json"},
                            {{"HOME", tmp.path()}, {"QUOR_CONTROL_SOCKET", tmp / "c.sock"}});
    // "forwarded": true is the evidence that the event reached the listener in the state folder;
    // what the listener recorded is not examined.
    EXPECT_EQ(run.out, "{\n  \"event\": \"Stop\",\n  \"forwarded\": true,\n  \"ok\": true\n}\n");
    // Without options the state folder comes from QUOR_STATE_DIR.
    RunResult run2 =
        run_cli({"daemon", "status"}, {{"HOME", tmp.path()}, {"QUOR_STATE_DIR", tmp / "st"}});
    // The control socket derived from a state folder is called quord.sock. A listener exists
    // beside it at events.sock, but status asks at the control path and finds none, so it reports
    // a stopped daemon as a normal answer and names the path it tried.
    EXPECT_EQ(run2.out, "quord is stopped (socket=" + (tmp / "st") + "/quord.sock)\n");
    // With neither option nor variable, the path must be built from HOME. "daemon" without a
    // further word means status, as in the table.
    RunResult run3 = run_cli({"--json", "daemon"}, {{"HOME", tmp.path()}});
    // The JSON form has fewer members than the reply of a running daemon: no pid or version, just
    // the state and the path. Pinning the full default path matters because the CLI and the daemon
    // have to agree on it without telling each other.
    EXPECT_EQ(run3.out, "{\n  \"running\": false,\n  \"socket_path\": \"" + tmp.path() +
                            "/.local/state/quor/quord/quord.sock\"\n}\n");
}

// Runs the program found under the name quor-router, given explicitly, where the other tests leave
// the choice of program to run_cli.
TEST(Entry, VersionSymlinkBesideBinary) {
    // The program path is the last parameter, so the environment, the input and the duration in
    // front of it have to be written out even though the first two are empty.
    RunResult run = run_cli({"--version"}, {}, "", std::chrono::seconds(20),
                            quor_sys::testing::builtProgram("quor-router"));
    // The version number is written in several places that must change together: here, in the rows
    // version and version_json, and in daemon_status_defaults, where the reply names no version
    // and the CLI prints 0.1.5 in its place.
    EXPECT_EQ(run.out, "quor-router 0.1.5\n");
}

// The specification has to be available on a machine where no daemon can run. Three runs compare
// the Markdown form, the same form with a changed configuration folder, and the JSON form.
TEST(Policy, PluginSpecNeedsNoDaemon) {
    TempDir tmp;
    // Both the socket and the daemon program are paths with nothing behind them, so a command that
    // tried to connect to or start a daemon would have nothing to reach. The map is kept in a
    // variable because the later runs extend it.
    std::map<std::string, std::string> env = {{"HOME", tmp.path()},
                                              {"QUOR_CONTROL_SOCKET", tmp / "none.sock"},
                                              {"QUORD_BIN", tmp / "none"}};
    // The first output is kept as the reference for the second run below.
    RunResult md = run_cli({"policy", "plugin-spec"}, env);
    EXPECT_EQ(md.status, 0);
    // rfind with position 0 can match at the very start alone, so this is a starts-with test that
    // does not search the rest of a long document. The heading carries the version v1, which has
    // to be changed here along with the document.
    EXPECT_EQ(md.out.rfind("# QUOR Radozu `PolicyAdvisor` Plugin Specification (v1)\n", 0), 0u);
    // Checks that the document is complete to its last sentence and ends in a single newline; a
    // second newline would make the last two characters differ. The output must have at least two
    // characters for the subtraction to make sense.
    EXPECT_EQ(md.out.substr(md.out.size() - 2), ".\n");
    // Stays set for both runs that follow, so the JSON form is also produced with a configuration
    // folder that differs from the default.
    env["QUOR_RADOZU_CONFIG_DIR"] = tmp / "cfg";
    // Neither the variable nor the extra word "x" may change a byte. The text is documentation to
    // be copied elsewhere, so it must not contain paths of the machine that printed it.
    EXPECT_EQ(run_cli({"policy", "plugin-spec", "x"}, env).out, md.out);
    RunResult js = run_cli({"--json", "policy", "plugin-spec"}, env);
    // Parsing throws on malformed output, which ends the test as a failure before the members are
    // looked at.
    auto doc = nlohmann::json::parse(js.out);
    // Checked on the raw text because the parsed object no longer knows how it was written. It
    // pins the two-space indent, config_path as the first member, and the general path with "~",
    // although HOME and QUOR_RADOZU_CONFIG_DIR both point into the temporary folder.
    EXPECT_EQ(js.out.rfind("{\n  \"config_path\": \"~/.config/quor-radozu/config.json\",", 0), 0u);
    // Reading a missing member of a non-const nlohmann object inserts null, so an absent value
    // shows up here as an unequal comparison and not as a crash.
    EXPECT_EQ(doc["timeout_ms"], 2000);
    // A string, not a number: 1.0 without quotes would not compare equal.
    EXPECT_EQ(doc["spec_version"], "1.0");
    // Has to hold before index 2 is read, hence ASSERT: on a non-const array, nlohmann grows the
    // array with nulls when an index lies past its end. Seven is also the number of tiers listed
    // in the spawn usage text, so a new tier has to be added in both places. A missing schema
    // gives null, whose size is 0, and fails here too.
    ASSERT_EQ(doc["stdin_schema"]["models"].size(), 7u);
    // Index 2 is the third entry, and fable is the third tier in the usage text as well (opus,
    // sol, fable). Checking a middle entry catches a reordered list that the count would let pass.
    EXPECT_EQ(doc["stdin_schema"]["models"][2]["tier"], "fable");
    // The class uses the same word that spawn accepts for --class, so a plugin can compare it with
    // the requested class directly.
    EXPECT_EQ(doc["stdin_schema"]["models"][2]["model_class"], "frontier");
    // The schema describes types by example: a list holding the word "string" stands for a list of
    // strings. json::array makes the expected value a one-element list beyond doubt, where plain
    // braces leave the choice to the library.
    EXPECT_EQ(doc["stdin_schema"]["session"]["requirements"], nlohmann::json::array({"string"}));
    // nlohmann's default object keeps its keys sorted, so this looks at the alphabetically first
    // key and not at the printed order, which the raw text check above covers. A new top-level
    // member that sorts before config_path would fail both checks if the output is sorted as well.
    EXPECT_EQ(doc.items().begin().key(), "config_path");
}

}  // namespace
}  // namespace quor_cli_test
