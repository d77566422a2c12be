// A scripted daemon for the call tests: answers each request with the reply set for its
// method (a result, or a whole reply text), after an optional delay, and records every request.
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "TestSupport.hpp"
#include "client/QuorRadozuClient.hpp"
#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::client::testing {

class DaemonStandIn {
  public:
    explicit DaemonStandIn(std::string path)
        : server_(std::move(path),
                  [this](Connection& c, const std::string& request) { play(c, request); }) {}

    void answer(const std::string& method, Json result) {
        replyText(method, Json{{"ok", true}, {"result", std::move(result)}}.dump());
    }
    // The reply line exactly as given (a line feed is added).
    void replyText(const std::string& method, std::string text) {
        std::lock_guard lock(mutex_);
        replies_[method] = {std::move(text) + "\n"};
    }
    // Answers the next request with this result, after the replies already queued.
    void thenAnswer(const std::string& method, Json result) {
        std::lock_guard lock(mutex_);
        replies_[method].push_back(Json{{"ok", true}, {"result", std::move(result)}}.dump() + "\n");
    }
    // Answers every request of the method with the result built from its parameters.
    void respond(const std::string& method, std::function<Json(const Json& params)> result) {
        std::lock_guard lock(mutex_);
        responders_[method] = std::move(result);
    }
    // Runs on the server's thread just before each reply is sent.
    void beforeReply(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        beforeReply_ = std::move(hook);
    }
    void delay(const std::string& method, std::chrono::milliseconds wait) {
        std::lock_guard lock(mutex_);
        delays_[method] = wait;
    }

    std::vector<Json> requests() const { return server_.requestObjects(); }
    Json lastParams() const { return requests().back()["params"]; }
    std::string lastMethod() const { return requests().back()["method"]; }

  private:
    void play(Connection& c, const std::string& line) {
        const Json request = Json::parse(line, nullptr, false);
        const std::string method = request.is_object() ? request.value("method", "") : "";
        std::string reply = R"({"ok":false,"error":{"code":"method_not_found","message":"no"}})"
                            "\n";
        std::chrono::milliseconds wait{0};
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (auto found = replies_.find(method);
                found != replies_.end() && !found->second.empty()) {
                reply = found->second.front();
                // The last reply stays for every later request.
                if (found->second.size() > 1) found->second.pop_front();
            }
            if (auto r = responders_.find(method); r != responders_.end())
                reply = Json{{"ok", true}, {"result", r->second(request["params"])}}.dump() + "\n";
            if (auto d = delays_.find(method); d != delays_.end()) wait = d->second;
            hook = beforeReply_;
        }
        // A client that gives up closes its end; stop waiting then.
        if (wait.count() > 0) {
            pollfd p{c.fd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) > 0) return;
        }
        if (hook) hook();
        c.send(reply);
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<std::string>> replies_;
    std::map<std::string, std::function<Json(const Json&)>> responders_;
    std::function<void()> beforeReply_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    ScriptedServer server_;
};

// A client of a scripted daemon on a temporary socket.
class StandInTest : public ::testing::Test {
  protected:
    TempDir dir;
    DaemonStandIn daemon{dir / "d.sock"};
    QuorRadozuClient client{UnixSocketTarget{dir / "d.sock"}};
};

// The metric samples recorded so far, counted per metric. The shared metrics drop samples
// until a sink is attached, so the tests attach one that keeps nothing.
inline std::int64_t samplesOf(diagnostics::InteractionMetric metric) {
    static const bool attached = [] {
        diagnostics::InteractionMetrics::shared().attach([](auto, auto, const auto&) {});
        return true;
    }();
    (void)attached;
    const auto periods =
        diagnostics::InteractionMetrics::shared().snapshot(std::chrono::system_clock::now());
    auto found = periods.all.find(metric);
    return found == periods.all.end() ? 0 : found->second.count;
}

}  // namespace quorlex::client::testing
