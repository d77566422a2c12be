// The `fleet` command: directory, inspection, messages and receipts, activity and trust grants
// for agents on paired machines, with a strict option scanner.
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "cli/rpc.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/uuid.hpp"

namespace quor_cli {

namespace {

bool flag_allowed(const std::string& sub, const std::string& word) {
    if (word == "--inspect" || word == "--send" || word == "--activity")
        return sub == "trust" || sub == "trust-incoming";
    if (word == "--text-stdin") return sub == "send";
    return false;
}

bool valued(const std::string& word) {
    return word == "--peer" || word == "--host" || word == "--session" || word == "--started-at" ||
           word == "--before" || word == "--message-id" || word == "--text";
}

}  // namespace

void run_fleet(const GlobalOptions& opts, const std::vector<std::string>& words) {
    auto fail = [&](const std::string& message) { exit_with_error(opts.json, message); };
    std::string sub = words.empty() ? "list" : words[0];
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (flag_allowed(sub, w) && !flags.count(w)) {
            flags.insert(w);
        } else if (valued(w)) {
            if (i + 1 >= words.size()) fail(w + " needs a value");
            if (values.count(w)) fail("Repeated " + w);
            values[w] = words[++i];
        } else {
            fail("Unknown fleet " + sub + " option " + w);
        }
    }
    static const std::set<std::string> known = {"list",     "inspect", "send",          "receipt",
                                                "activity", "trust",   "trust-incoming"};
    if (!known.count(sub))
        fail("Use fleet list, inspect, send, receipt, activity, trust, or trust-incoming");
    auto take = [&](const std::string& name) {
        auto it = values.find(name);
        if (it == values.end()) fail("Missing " + name);
        std::string value = it->second;
        values.erase(it);
        return value;
    };
    auto take_optional = [&](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        std::string value = it->second;
        values.erase(it);
        return value;
    };
    auto grants = [&](Json& params) {
        params["inspect"] = flags.count("--inspect") > 0;
        params["send"] = flags.count("--send") > 0;
        params["activity"] = flags.count("--activity") > 0;
    };
    Json params = Json::object();
    if (sub == "trust") {
        params["peer_id"] = take("--peer");
        params["host_id"] = take("--host");
        grants(params);
    } else if (sub == "trust-incoming") {
        auto host = quor_protocol::canonical_uuid(take("--host"));
        if (!host) fail("Invalid --host UUID");
        params["host_id"] = *host;
        grants(params);
    } else if (sub == "activity") {
        params["peer_id"] = take("--peer");
        params["host_id"] = take("--host");
        Json page{{"limit", 100}};
        if (auto before = take_optional("--before")) page["before"] = *before;
        params["page"] = page;
    } else if (sub == "inspect" || sub == "send" || sub == "receipt") {
        Json target = Json::object();
        target["peer_id"] = take("--peer");
        target["host_id"] = take("--host");
        target["session_id"] = take("--session");
        auto started = read_u64(take("--started-at"));
        if (!started) fail("Invalid --started-at");
        target["started_at"] = *started;
        params["target"] = target;
        if (sub != "inspect") {
            auto id = quor_protocol::canonical_uuid(take("--message-id"));
            if (!id) fail("Invalid --message-id UUID");
            params["message_id"] = *id;
        }
        if (sub == "send") {
            if (flags.count("--text-stdin")) {
                std::string bytes;
                char buffer[4096];
                bool failed = false;
                while (bytes.size() < 16385) {
                    ssize_t n = ::read(STDIN_FILENO, buffer,
                                       std::min(sizeof buffer, std::size_t{16385} - bytes.size()));
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) failed = true;
                    if (n <= 0) break;
                    bytes.append(buffer, static_cast<std::size_t>(n));
                }
                if (failed || !is_valid_utf8(bytes)) fail("Cannot read UTF-8 message from stdin");
                if (bytes.size() > 16384) fail("Message exceeds 16 KiB");
                params["text"] = bytes;
            } else {
                params["text"] = take("--text");
            }
        }
        if (sub == "inspect")
            if (auto before = take_optional("--before")) params["before"] = *before;
    }
    if (!values.empty()) fail("Unexpected option for fleet " + sub);
    std::string method = sub == "trust-incoming"
                             ? std::string(quor_protocol::method::fleet_trust_incoming)
                             : std::string(quor_protocol::method::fleet_prefix) + sub;
    print_result(rpc_or_exit(opts, method, params));
}

}  // namespace quor_cli
