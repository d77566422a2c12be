// The `board` command (status, connect, channels, tasks, threads, search and metrics) and the
// `worker` command that asks the daemon for worker ticks once or in a loop.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"

namespace quor_cli {

namespace {

// Words from `plainFrom` on followed "--": plain words, which these options-only commands ignore.
Json connect_params(const std::vector<std::string>& words, std::size_t plainFrom) {
    // The mode stays "local" unless "--mode" comes with a value, so the request always carries
    // one.
    std::string mode = "local";
    std::optional<std::string> url, scope, board, token;
    Json channels = Json::array();
    // The bound is the smaller of the two numbers, so words from plainFrom on are never compared
    // with option names: after "--", a word spelled "--token" has no effect.
    for (std::size_t i = 0; i < std::min(plainFrom, words.size()); ++i) {
        const std::string& w = words[i];
        if (w == "--mode") {
            if (auto v = next_word(words, i)) mode = *v;
        } else if (w == "--url") {
            url = next_word(words, i);
        } else if (w == "--scope") {
            scope = next_word(words, i);
        } else if (w == "--board") {
            board = next_word(words, i);
        } else if (w == "--token") {
            token = next_word(words, i);
        } else if (w == "--token-stdin") {
            // Keeps the token out of the process list and the shell history.
            std::string text = read_stdin_payload();
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // The loop above cuts only line ends at the tail, so "abc\r\n" from a pipe becomes
            // "abc" and a space before the line end stays. Both token options write this one
            // variable, so the one that comes last is sent.
            token = text;
        } else if (w == "--channel") {
            if (auto v = next_word(words, i)) channels.push_back(*v);
        }
    }
    Json params{{"mode", mode}};
    // Options that were not given add no key at all, unlike the other builders, which send the key
    // through or_null. Repeated "--channel" options gather in one array, and an empty array is
    // left out too.
    if (url) params["board_url"] = *url;
    if (scope) params["scope"] = *scope;
    if (board) params["board_name"] = *board;
    if (token) params["token"] = *token;
    if (!channels.empty()) params["channels"] = channels;
    return params;
}

// Builds the request from a channel given either as a plain word or with "--channel". The first
// plain word is taken only while no channel is set, and further plain words are dropped; a later
// "--channel" replaces what was there.
Json subscribe_params(const GlobalOptions& opts, const std::vector<std::string>& words, std::size_t plainFrom) {
    const char* usage =
        "usage: quor-router board subscribe <CHANNEL> [--project <NAME>] [--auto-claim]";
    if (words.empty()) exit_with_error(opts.json, usage);
    bool auto_claim = false;
    std::optional<std::string> channel, project;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Option names count only before plainFrom. In `subscribe -- --auto-claim` the word sits
        // at index 0 and plainFrom is 0, so it becomes the channel name and auto_claim stays
        // false.
        const bool option = i < plainFrom;
        if (option && w == "--auto-claim") {
            auto_claim = true;
        } else if (option && w == "--channel") {
            channel = next_word(words, i);
        } else if (option && w == "--project") {
            project = next_word(words, i);
        } else if (!channel) {
            channel = w;
        }
    }
    // The earlier test catches an empty command line; this one catches a line with options but no
    // channel, such as `--auto-claim` alone. It must come before the optional is dereferenced
    // below.
    if (!channel) exit_with_error(opts.json, usage);
    return Json{{"auto_claim", auto_claim}, {"channel", *channel}, {"project", or_null(project)}};
}

Json tasks_params(const std::vector<std::string>& words, std::size_t plainFrom) {
    std::optional<std::string> channel, state;
    for (std::size_t i = 0; i < std::min(plainFrom, words.size()); ++i) {
        if (words[i] == "--channel") {
            channel = next_word(words, i);
        } else if (words[i] == "--state") {
            state = next_word(words, i);
        }
    }
    // Both filters are sent on every call, through or_null, so the shape of the request does not
    // depend on which options were used.
    return Json{{"channel", or_null(channel)}, {"state", or_null(state)}};
}

// Sorts the words into options and task text. Whatever is not an option joins the text in the
// order it was typed, so options may stand between text words: `fix --channel ops it` gives
// channel "ops" and text "fix it".
Json create_task_params(const GlobalOptions& opts, const std::vector<std::string>& words, std::size_t plainFrom) {
    std::string channel = "dev";
    Json labels = Json::object();
    Json needs = Json::array();
    std::optional<std::string> acceptance;
    Json estimate = nullptr;
    std::vector<std::string> text_words;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // This test must stay first in the chain: words after "--" go into the text even when they
        // spell an option name.
        if (i >= plainFrom) {
            text_words.push_back(w);
        } else if (w == "--channel") {
            if (auto v = next_word(words, i)) channel = *v;
        } else if (w == "--label") {
            // A value that split_key_value cannot split adds no label and raises no error. A key
            // given twice keeps its last value.
            if (auto v = next_word(words, i))
                if (auto kv = split_key_value(*v)) labels[kv->first] = kv->second;
        } else if (w == "--need") {
            if (auto v = next_word(words, i)) needs.push_back(*v);
        } else if (w == "--acceptance") {
            if (i + 1 >= words.size() || !option_value_ok(words[i + 1]))
                exit_with_error(opts.json, "--acceptance requires a completion criterion");
            acceptance = words[++i];
        } else if (w == "--estimate-seconds") {
            // A missing value, one that read_u64 does not accept and 0 all end in the same error.
            // Without the option, estimate stays null in the request.
            std::optional<std::uint64_t> n;
            if (i + 1 < words.size()) n = read_u64(words[i + 1]);
            if (!n || *n == 0)
                exit_with_error(opts.json, "--estimate-seconds needs a positive integer");
            estimate = *n;
            // The number was only looked at, not consumed, so the index has to move past it. With
            // `--estimate-seconds 90 fix it` the text is "fix it"; without this step it would be
            // "90 fix it".
            ++i;
        } else {
            text_words.push_back(w);
        }
    }
    std::string text = join_words(text_words);
    // The check comes before the acceptance line is added, so a criterion alone cannot pass as a
    // task text.
    if (is_blank(text))
        exit_with_error(opts.json,
                        "usage: quor-router board create-task [--channel <CH>] [--label k=v] "
                        "<TEXT...>");
    // The criterion has no key of its own: it travels as a last line of the text. Text "fix it"
    // with criterion " tests pass " is sent as "fix it\nAcceptance: tests pass".
    if (acceptance) text += "\nAcceptance: " + trim_unicode(*acceptance);
    return Json{{"channel", channel},
                {"estimate_seconds", estimate},
                {"labels", labels},
                {"needs", needs},
                {"text", text}};
}

// Builds a claim for one task id or channel; the same key carries either, and this side does not
// tell them apart. The first plain word is the target and later ones are ignored.
Json claim_params(const GlobalOptions& opts, const std::vector<std::string>& words, std::size_t plainFrom) {
    bool ready = false;
    std::optional<std::string> project, cwd, target;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool option = i < plainFrom;
        if (option && w == "--ready") {
            ready = true;
        } else if (option && w == "--project") {
            project = next_word(words, i);
        } else if (option && w == "--cwd") {
            // Any following word is taken as the directory, even one that begins with "-"; only
            // the end of the line is an error.
            if (i + 1 >= words.size()) exit_with_error(opts.json, "--cwd requires a directory");
            cwd = words[++i];
        } else if (!target) {
            target = w;
        }
    }
    // With no target the claim falls back to channel "dev" and turns ready on, so a bare `claim`
    // sends the same target and ready values as `claim dev --ready`. `claim dev` alone leaves
    // ready false.
    if (!target) {
        target = "dev";
        ready = true;
    }
    std::string dir = require_project_dir(cwd, opts.json);
    return Json{
        {"cwd", dir}, {"id_or_channel", *target}, {"project", or_null(project)}, {"ready", ready}};
}

// A word of more than one character that begins with "-"; "-" alone is a plain word.
bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// Reads the raw words, "--" included, because the search row in the syntax table is not strict.
// Options and query words may be mixed; `red --limit 5 fox` gives limit 5 and query "red fox".
Json search_params(const GlobalOptions& opts, const std::vector<std::string>& words) {
    Json params = Json::object();
    std::vector<std::string> query;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Everything after the separator is query text, so words that begin with "-" can be
        // searched for. The separator itself is left out.
        if (w == "--") {
            query.insert(query.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         words.end());
            break;
        }
        if (w == "--id" || w == "--tag" || w == "--kind" || w == "--state" || w == "--limit" ||
            w == "--channel" || w == "--project") {
            // A value may begin with a single dash, so "-" and "-x" pass, but a word that starts
            // with "--" is taken for the next option and refused.
            if (i + 1 >= words.size() ||
                (words[i + 1].size() > 1 && words[i + 1].rfind("--", 0) == 0))
                exit_with_error(opts.json, w + " requires a value");
            // Moving the index does not change w, which still refers to the option word, so the
            // messages below name the option and not its value.
            const std::string& value = words[++i];
            std::string key = w.substr(2);
            Json stored = value;
            // The limit is the one value stored as a number; the others stay strings. Both ends
            // are allowed: 1 and 500 pass, 0 and 501 do not.
            if (key == "limit") {
                auto n = read_u16(value);
                if (!n || *n < 1 || *n > 500)
                    exit_with_error(opts.json, "--limit must be between 1 and 500");
                stored = *n;
            }
            // Each option may appear once, and the key already in params is the record of that.
            // The query is added after the loop, so it cannot be mistaken for a repeated option.
            if (params.contains(key)) exit_with_error(opts.json, w + " was supplied twice");
            params[key] = stored;
            continue;
        }
        if (looksLikeOption(w)) exit_with_error(opts.json, "unknown search option " + w);
        query.push_back(w);
    }
    params["query"] = join_words(query);
    return params;
}

// Serves three subcommands. With estimate set it takes "--channel", "--recipe" and title words;
// otherwise it takes "--channel" and "--id" and refuses every other word, "--" included.
Json metric_params(const GlobalOptions& opts, const std::vector<std::string>& words,
                   bool estimate) {
    Json params = Json::object();
    std::vector<std::string> title;
    const char* usage =
        "usage: quor-router board estimate --channel <CHANNEL> [--recipe <RECIPE>] <TITLE...>";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool valued = w == "--channel" || (estimate ? w == "--recipe" : w == "--id");
        if (valued) {
            if (i + 1 >= words.size() || !option_value_ok(words[i + 1]))
                exit_with_error(opts.json, w + " needs a value");
            // The key is the option name without its two dashes. Unlike in search, a repeated
            // option is accepted and the last value stays.
            params[w.substr(2)] = words[++i];
            continue;
        }
        if (!estimate) exit_with_error(opts.json, "Unexpected argument " + w);
        if (w == "--") {
            title.insert(title.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         words.end());
            break;
        }
        // Here a lone "-" is refused as well, unlike in looksLikeOption. A title word that begins
        // with a dash has to come after "--".
        if (!w.empty() && w[0] == '-') exit_with_error(opts.json, "Unexpected argument " + w);
        title.push_back(w);
    }
    if (estimate) {
        std::string text = join_words(title);
        // The channel is required for an estimate only; the other two subcommands may send an
        // empty object.
        if (text.empty() || !params.contains("channel")) exit_with_error(opts.json, usage);
        params["text"] = text;
    }
    return params;
}

// Reads one text field for display. A reply that is not an object, a missing key and a value that
// is not a string all give "", so callers need no checks of their own. Text from the board passes
// through strip_controls before it reaches the terminal.
std::string field_text(const Json& object, const char* key) {
    if (object.is_object()) {
        auto it = object.find(key);
        if (it != object.end() && it->is_string()) return strip_controls(it->get<std::string>());
    }
    return "";
}

void print_search(const Json& reply) {
    // The pointer refers either to this empty array or into the reply, so a reply without a usable
    // hits array prints as "0 results". Both outlive the loop below.
    const Json empty = Json::array();
    const Json* hits = &empty;
    if (reply.is_object() && reply.contains("hits") && reply["hits"].is_array())
        hits = &reply["hits"];
    // The counts are numbers, for which field_text would return "", so they are printed as compact
    // JSON instead. With indexed 10 and total 12 the line ends in "(10/12)"; a missing count shows
    // as "null".
    auto compact = [&](const char* key) {
        if (!reply.is_object() || !reply.contains(key)) return std::string("null");
        return dump_compact(reply[key]);
    };
    std::string out = std::to_string(hits->size()) + " results \xC2\xB7 " +
                      field_text(reply, "mode") + " search \xC2\xB7 semantic index " +
                      field_text(reply, "semantic_state") + " (" + compact("indexed") + "/" +
                      compact("total") + ")\n";
    for (const auto& hit : *hits) {
        std::string channel = field_text(hit, "channel");
        if (channel == "projects/tarvell") channel = "projects/quor";
        out += field_text(hit, "id") + "  " + field_text(hit, "title") + "  #" + channel + "  [" +
               field_text(hit, "state") + "]  " + field_text(hit, "match_kind") + "\n";
    }
    write_stdout(out);
}

// What each subcommand takes: its usage line, its options that take a value and its flags.
// Subcommands with their own rules for the words they do not know leave `strict` off.
struct BoardSyntax {
    std::string_view name, usage;
    // Options in `valued` take the next word with them, while those in `flags` stand alone. An
    // option in the wrong list would make the check skip a word too many or too few.
    std::vector<std::string_view> valued, flags;
    bool strict = true;
};

// The table is built on the first call and lives until the program ends, so references and
// iterators into it stay valid. A new subcommand needs a row here and a branch in run_board:
// without the row it is refused as unknown. A strict row must also list each option its branch
// reads, or the check rejects it first.
const std::vector<BoardSyntax>& boardSyntax() {
    static const std::vector<BoardSyntax> table = {
        {"status", "quor-router board status", {}, {}},
        {"sync", "quor-router board sync", {}, {}},
        {"connect",
         "quor-router board connect [--mode <MODE>] [--url <URL>] [--scope <SCOPE>] [--board <NAME>] "
         "[--token <TOKEN> | --token-stdin] [--channel <CH>]...",
         {"--mode", "--url", "--scope", "--board", "--token", "--channel"},
         {"--token-stdin"}},
        {"subscribe", "quor-router board subscribe <CHANNEL> [--project <NAME>] [--auto-claim]",
         {"--channel", "--project"}, {"--auto-claim"}},
        {"tasks", "quor-router board tasks [--channel <CH>] [--state <STATE>]", {"--channel", "--state"}, {}},
        {"create-task",
         "quor-router board create-task [--channel <CH>] [--label k=v] [--need <ID>] [--acceptance <TEXT>] "
         "[--estimate-seconds <N>] [--] <TEXT...>",
         {"--channel", "--label", "--need", "--acceptance", "--estimate-seconds"},
         {}},
        {"claim", "quor-router board claim [<TASK_ID|CHANNEL>] [--ready] [--project <NAME>] [--cwd <DIR>]",
         {"--project", "--cwd"}, {"--ready"}},
        {"block", "quor-router board block <TASK_ID> [--] <REASON...>", {}, {}},
        {"complete", "quor-router board complete <TASK_ID> [--result <TEXT>]", {"--result"}, {}},
        {"threads", "quor-router board threads <CHANNEL> [--before <CURSOR>]", {}, {}, false},
        {"thread", "quor-router board thread <ID>", {}, {}},
        {"reply", "quor-router board reply <ID> [--] <TEXT...>", {}, {}},
        {"search", "quor-router board search [WORDS] [--channel|--project|--state|--kind|--tag|--id VALUE] "
                   "[--limit N] [--] [WORDS]",
         {}, {}, false},
        {"estimate", "quor-router board estimate --channel <CHANNEL> [--recipe <RECIPE>] <TITLE...>", {}, {}, false},
        {"usage", "quor-router board usage [--channel <CH>] [--id <TASK>]", {}, {}, false},
        {"analytics", "quor-router board analytics [--channel <CH>] [--id <TASK>]", {}, {}, false},
    };
    return table;
}

// Reads the words as `syntax` allows before anything is sent: "--help" prints the usage and
// ends the command (true); an unknown word that looks like an option is refused. For a strict
// subcommand the words after "--" are plain words however they look: the "--" goes and
// `plainFrom` is where they start.
bool checkBoardWords(const GlobalOptions& opts, const BoardSyntax& syntax, std::vector<std::string>& words,
                     std::size_t& plainFrom) {
    const auto among = [](const std::vector<std::string_view>& names, const std::string& w) {
        return std::find(names.begin(), names.end(), w) != names.end();
    };
    // Without a "--" every word may be an option, so the plain part starts past the end.
    plainFrom = words.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--") {
            if (syntax.strict) {
                // For `block T1 -- -x` the separator at index 1 goes, leaving "T1" and "-x" with
                // plainFrom 1. The reference w must not be used after the erase, since the words
                // behind it have moved. Subcommands that are not strict keep the "--" and deal
                // with it themselves.
                words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
                plainFrom = i;
            }
            return false;
        }
        // Help is looked for only before "--", and for a strict subcommand not in the place of an
        // option's value: `complete T1 --result --help` does not print the usage.
        if (w == "--help" || w == "-h") {
            write_stdout("USAGE: " + std::string(syntax.usage) + "\n");
            return true;
        }
        // Subcommands that are not strict get only the help check here; their own parsers refuse
        // what they do not know.
        if (!syntax.strict) continue;
        if (among(syntax.valued, w)) {
            ++i;
        } else if (!among(syntax.flags, w) && looksLikeOption(w)) {
            exit_with_error(opts.json, "Unexpected argument " + w);
        }
    }
    return false;
}

}  // namespace

// Runs one subcommand: finds its row, checks the words, builds a method name and parameters, then
// makes one call and prints the reply. No arguments at all means "status". The branches rely on
// exit_with_error not returning, since they go on to use what was just checked.
void run_board(const GlobalOptions& opts, const std::vector<std::string>& all) {
    std::string sub = all.empty() ? "status" : all[0];
    std::vector<std::string> words;
    if (!all.empty()) words.assign(all.begin() + 1, all.end());
    const auto& table = boardSyntax();
    if (sub == "--help" || sub == "-h") {
        std::string out = "USAGE:\n";
        for (const auto& s : table) out += "    " + std::string(s.usage) + "\n";
        return write_stdout(out);
    }
    const auto syntax = std::find_if(table.begin(), table.end(), [&](const auto& s) { return s.name == sub; });
    if (syntax == table.end()) exit_with_error(opts.json, "unknown board subcommand '" + sub + "'");
    std::size_t plainFrom = words.size();
    // This has to run before any branch reads the words, because it may remove the "--" and sets
    // the plainFrom that the parameter builders depend on.
    if (checkBoardWords(opts, *syntax, words, plainFrom)) return;
    std::string method;
    Json params = Json::object();
    if (sub == "status") {
        method = quor_protocol::method::board_status;
    } else if (sub == "sync") {
        method = quor_protocol::method::board_sync_now;
    } else if (sub == "connect") {
        method = quor_protocol::method::board_connect;
        params = connect_params(words, plainFrom);
    } else if (sub == "subscribe") {
        method = quor_protocol::method::board_channels_subscribe;
        params = subscribe_params(opts, words, plainFrom);
    } else if (sub == "tasks") {
        method = quor_protocol::method::board_tasks_list;
        params = tasks_params(words, plainFrom);
    } else if (sub == "create-task") {
        method = quor_protocol::method::board_tasks_create;
        params = create_task_params(opts, words, plainFrom);
    } else if (sub == "claim") {
        method = quor_protocol::method::board_tasks_claim_and_route;
        params = claim_params(opts, words, plainFrom);
    } else if (sub == "block") {
        if (words.empty())
            exit_with_error(opts.json, "usage: quor-router board block <TASK_ID> <REASON...>");
        // Joining starts at index 1 because word 0 is the task id. An id with no reason after it
        // gives a blank text and is refused on the next line.
        std::string reason = join_words(words, 1);
        if (is_blank(reason)) exit_with_error(opts.json, "board block requires <REASON...>");
        method = quor_protocol::method::board_tasks_block;
        params = Json{{"id", words[0]}, {"reason", reason}};
    } else if (sub == "complete") {
        if (words.empty())
            exit_with_error(opts.json,
                            "usage: quor-router board complete <TASK_ID> [--result <TEXT>]");
        std::optional<std::string> result;
        std::vector<std::string> collected;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "--result" && i < plainFrom) {
                result = next_word(words, i);
            } else {
                collected.push_back(words[i]);
            }
        }
        // "--result" wins over loose words. `complete T1 all done` sends "all done", while
        // `complete T1 --result ok all done` sends "ok" and drops the rest.
        if (!result && !collected.empty()) result = join_words(collected);
        method = quor_protocol::method::board_tasks_complete;
        params = Json{{"id", words[0]}, {"result", or_null(result)}};
    } else if (sub == "threads") {
        // A channel that begins with "-" comes after "--".
        const bool dashed = !words.empty() && words[0] == "--";
        // The row for this subcommand is not strict, so the separator is still in the list. Taking
        // it out first lets the size tests below count only the channel and the cursor.
        if (dashed) words.erase(words.begin());
        bool one = words.size() == 1;
        bool three = words.size() == 3 && words[1] == "--before";
        // The size test comes first, so words[0] is read only when there is a word. `threads --
        // -x` passes with channel "-x", while `threads -x` prints the usage.
        if ((!one && !three) || (!dashed && looksLikeOption(words[0])))
            exit_with_error(opts.json,
                            "usage: quor-router board threads <CHANNEL> [--before <CURSOR>]");
        method = quor_protocol::method::board_threads_list;
        params = Json{{"before", three ? Json(words[2]) : Json(nullptr)}, {"channel", words[0]}};
    } else if (sub == "thread") {
        if (words.empty()) exit_with_error(opts.json, "usage: quor-router board thread <ID>");
        method = quor_protocol::method::board_threads_read;
        params = Json{{"id", words[0]}};
    } else if (sub == "reply") {
        if (words.empty())
            exit_with_error(opts.json, "usage: quor-router board reply <ID> <TEXT...>");
        std::string text = join_words(words, 1);
        if (is_blank(text)) exit_with_error(opts.json, "board reply requires <TEXT...>");
        method = quor_protocol::method::board_threads_reply;
        params = Json{{"id", words[0]}, {"text", text}};
    } else if (sub == "search") {
        // Search makes its own call and returns, since its plain output has its own layout. With
        // JSON output the reply goes to print_result instead.
        Json reply =
            rpc_or_exit(opts, quor_protocol::method::board_search, search_params(opts, words));
        if (opts.json) return print_result(reply);
        return print_search(reply);
    } else if (sub == "estimate" || sub == "usage" || sub == "analytics") {
        // The method name is made from the subcommand, so `usage` calls "board.usage". Renaming
        // one of these three subcommands would change the request as well.
        method = "board." + sub;
        params = metric_params(opts, words, sub == "estimate");
    }
    print_result_with_project_names(rpc_or_exit(opts, method, params), opts.json);
}

namespace {

// These two flags are all that the handler and the worker loop share. Their type is one that a
// signal handler may write and ordinary code may read; volatile makes the loop read them afresh
// each time.
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_in_tick = 0;

// An interrupt during a tick ends the worker at once; during a pause it ends the wait.
void on_interrupt(int) {
    g_interrupted = 1;
    // _exit may be called from a signal handler, while exit may not. It skips destructors and does
    // not flush stdio buffers, so the flag is raised only around the call to the daemon and not
    // while results are printed.
    if (g_in_tick) _exit(0);
}

bool watch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0;
}

// True when an interrupt arrived before the pause ended.
bool interrupted_during(std::chrono::milliseconds pause) {
    // The deadline is fixed once on a steady clock, so waking early does not lengthen the pause
    // and changes to the system time do not matter.
    auto deadline = std::chrono::steady_clock::now() + pause;
    while (!g_interrupted) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // The wait is cut into slices of at most 50 ms: a pause of 120 ms sleeps about 50, 50 and
        // 20. An interrupt that lands between the flag test and poll does not wake poll, so the
        // slice limits how long it goes unnoticed.
        if (left <= 0) return false;
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 50)));
    }
    return true;
}

}  // namespace

// Parses the flags, then either sends one tick or repeats ticks with a pause between them until an
// interrupt. The parameters are built once, so every tick uses the same directory, channel and
// project.
void run_worker(const GlobalOptions& opts, const std::vector<std::string>& words) {
    bool once = false, loop = false;
    std::optional<std::string> channel, project, cwd;
    std::uint64_t interval = 2000;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--once") {
            once = true;
        } else if (w == "--loop") {
            loop = true;
        } else if (w == "--channel") {
            channel = next_word(words, i);
        } else if (w == "--project") {
            project = next_word(words, i);
        } else if (w == "--cwd") {
            if (i + 1 >= words.size()) exit_with_error(opts.json, "--cwd requires a directory");
            cwd = words[++i];
        } else if (w == "--interval-ms") {
            // Values below 100 are raised to 100, so `--interval-ms 10` waits 100 ms. A value that
            // is not a number leaves the interval as it was, 2000 by default.
            if (auto v = next_word(words, i))
                if (auto n = read_u64(*v)) interval = std::max<std::uint64_t>(*n, 100);
        } else if (w == "--help" || w == "-h") {
            return write_stdout(
                "USAGE: quor-router worker <--once|--loop> [--channel <CH>] [--project <NAME>] "
                "[--cwd <DIR>] [--interval-ms <MS>]\n");
        } else {
            exit_with_error(opts.json, "unknown worker flag '" + w + "'");
        }
    }
    if (!once && !loop)
        exit_with_error(
            opts.json,
            "usage: quor-router worker <--once|--loop> [--channel <CH>] [--project <NAME>]");
    Json params{{"channel", or_null(channel)},
                {"cwd", require_project_dir(cwd, opts.json)},
                {"project", or_null(project)}};
    // This comes before the loop, so when both flags are given "--once" wins.
    if (once)
        return print_result(rpc_or_exit(opts, quor_protocol::method::board_worker_tick, params));
    if (!watch_interrupts()) return;
    auto pause = std::chrono::milliseconds(
        interval > static_cast<std::uint64_t>(INT64_MAX / 1000000) ? INT64_MAX / 1000000
                                                                   : interval);
    for (;;) {
        // The flag must go up before g_interrupted is tested. An interrupt before this line is
        // caught by the test, and one after it ends the process in the handler. The other way
        // round, one landing between the two would wait for the whole tick.
        g_in_tick = 1;
        if (g_interrupted) _exit(0);
        // This call hands the error back in its result, so a failed tick is reported and the loop
        // tries again after the pause.
        RpcResult tick = rpc_call(opts, quor_protocol::method::board_worker_tick, params);
        g_in_tick = 0;
        if (tick.value) {
            // Only a claimed value of exactly true counts; a missing key or another type means
            // nothing was claimed. Plain output stays silent for such ticks, while JSON output
            // prints every one.
            bool claimed = tick.value->is_object() && tick.value->contains("claimed") &&
                           (*tick.value)["claimed"] == true;
            if (opts.json || claimed) print_result(*tick.value);
        } else if (opts.json) {
            // The error text goes through to_valid_utf8 because it becomes a JSON string; the
            // plain branch writes its bytes unchanged to stderr, apart from the results on stdout.
            print_result(Json{{"error", to_valid_utf8(tick.error)}, {"ok", false}});
        } else {
            std::string line = "worker tick error: " + tick.error + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
        if (interrupted_during(pause)) return;
    }
}

}  // namespace quor_cli
