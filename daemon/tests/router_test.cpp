// The account router against a real quord: profiles probed with the provider stand-ins,
// the policy and enrolment kept across a restart, routing at spawn, the usage-limit hold and
// continuing a limited project on another account; and the command line against it.
#include <cstdio>
#include <ctime>

#include "daemon/store.hpp"
#include "harness.hpp"
#include "sys/tests/test_paths.hpp"

namespace {

using namespace quord_test;

std::int64_t nowSecs() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

const char* kClaudeSignedIn =
    R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty"})";

class Router : public LiveDaemon {
  protected:
    void SetUp() override {
        config = dir.path + "/router";
        ::setenv("QUOR_RADOZU_CONFIG_DIR", config.c_str(), 1);
        LiveDaemon::SetUp();
    }
    void TearDown() override { ::unsetenv("QUOR_RADOZU_CONFIG_DIR"); }

    std::string personalDir(const std::string& provider, const std::string& id) {
        return config + "/profiles/" + provider + "-" + id + "/personal";
    }
    Json add(const std::string& provider, const std::string& id) {
        return daemon.ok("radozu.profiles.add",
                         {{"provider", provider}, {"id", id}, {"label", id}, {"email", nullptr}});
    }
    // A profile whose status command says it is signed in, probed.
    Json signedIn(const std::string& provider, const std::string& id) {
        add(provider, id);
        writeFile(personalDir(provider, id) + "/stdout",
                  provider == "claude" ? kClaudeSignedIn : "Logged in using ChatGPT\n");
        return daemon.ok("radozu.profiles.probe", {{"provider", provider}, {"id", id}});
    }
    std::string code(const Json& reply) { return reply.value("error", Json::object()).value("code", ""); }
    void statusline(const std::string& profile, double used, std::int64_t resetAt) {
        exchange(daemon.eventSocket(),
                 Json{{"kind", "claude_statusline"},
                      {"profile_id", profile},
                      {"window_5h", {{"used_percent", used}, {"reset_at", resetAt}}}}
                         .dump() +
                     "\n",
                 500);
    }
    Json profileNamed(const std::string& id) {
        const Json list = daemon.ok("radozu.profiles.list");
        for (const auto& p : list["profiles"])
            if (p["id"] == id) return p;
        return nullptr;
    }

    // The Codex conversation a session begun at `startedAt` in `cwd` wrote on account `id`;
    // its path under the account's folder.
    std::string writeRollout(const std::string& id, std::int64_t startedAt, const std::string& cwd) {
        std::time_t began = startedAt;
        std::tm tm{};
        ::localtime_r(&began, &tm);
        char day[16];
        std::strftime(day, sizeof day, "%Y/%m/%d", &tm);
        const std::string rollout = std::string("sessions/") + day +
                                    "/rollout-2025-03-01T09-30-00-" + kConversation + ".jsonl";
        fs::create_directories(fs::path(personalDir("codex", id) + "/" + rollout).parent_path());
        writeFile(personalDir("codex", id) + "/" + rollout,
                  Json{{"type", "session_meta"}, {"payload", {{"id", kConversation}, {"cwd", cwd}}}}
                          .dump() + "\n");
        return rollout;
    }

    // Two signed-in Codex accounts, x and y, and a session on x waiting for a prompt.
    Json codexSessionOnX() {
        signedIn("codex", "x");
        signedIn("codex", "y");
        const std::string id = spawn({{"kind", "codex"}, {"cwd", dir.path}, {"profile_id", "x"}})["id"];
        waitScreen(id, "empty_input_box");
        return session(id);
    }

    static constexpr const char* kConversation = "0199a3b2-7c4d-7e10-8f21-3a4b5c6d7e8f";
    std::string config;
};

TEST_F(Router, ProfilesAreAddedProbedAndReported) {
    Json added = add("claude", "work");
    EXPECT_EQ(added["personal_dir"], personalDir("claude", "work"));
    EXPECT_FALSE(added["signed_in"].get<bool>());
    EXPECT_TRUE(fs::is_directory(added["work_dir"].get<std::string>()));
    // Names that would leave the router's folder, unknown providers and a second add refused.
    for (const Json& bad : {Json{{"provider", "claude"}, {"id", "../x"}, {"label", "x"}},
                            Json{{"provider", "gemini"}, {"id", "x"}, {"label", "x"}},
                            Json{{"provider", "claude"}, {"id", "work"}, {"label", "again"}},
                            Json{{"provider", "claude"}, {"label", "no id"}}})
        EXPECT_EQ(code(daemon.call("radozu.profiles.add", bad)), "invalid_params") << bad;

    struct Case {
        const char* provider;
        const char* id;
        std::map<std::string, std::string> files;
        bool signedIn;
        const char* failure;  // the refusal code, when the check cannot answer
        double used5h;        // the usage reading taken with it, -1 for none
    };
    const Case cases[] = {
        {"claude", "in", {{"stdout", kClaudeSignedIn}}, true, nullptr, -1},
        {"claude", "out", {{"stdout", R"({"loggedIn":false})"}}, false, nullptr, -1},
        // The Codex app server stand-in reports the five-hour window 10 % used.
        {"codex", "in", {{"stdout", "Logged in using ChatGPT\n"}}, true, nullptr, 10},
        {"codex", "out", {{"stdout", "Not logged in\n"}, {"exit", "1"}}, false, nullptr, -1},
        {"claude", "slow", {{"sleep", "8"}}, false, "profile_probe_failed", -1},
    };
    for (const auto& c : cases) {
        add(c.provider, c.id);
        for (const auto& [name, text] : c.files) writeFile(personalDir(c.provider, c.id) + "/" + name, text);
        const auto before = nowSecs();
        Json r = daemon.call("radozu.profiles.probe", {{"provider", c.provider}, {"id", c.id}});
        if (c.failure) {
            EXPECT_EQ(code(r), c.failure) << c.id;
        } else {
            ASSERT_TRUE(r.value("ok", false)) << r;
            EXPECT_EQ(r["result"]["signed_in"], c.signedIn) << c.provider << c.id;
        }
        // The attempt is recorded with its source and time either way.
        Json p;
        const Json state = daemon.ok("state.snapshot");
        for (const auto& x : state["profiles"])
            if (x["provider"] == c.provider && x["id"] == c.id) p = x;
        ASSERT_TRUE(p.is_object());
        EXPECT_GE(p["local_monitor"]["status"]["last_attempt_at"].get<std::int64_t>(), before);
        EXPECT_FALSE(p["local_monitor"]["status"]["source"].get<std::string>().empty());
        if (c.used5h >= 0) {
            EXPECT_EQ(p["window_5h"]["used_percent"], c.used5h) << c.id;
            EXPECT_GE(p["usage_observation"]["observed_at"].get<std::int64_t>(), before);
        } else {
            EXPECT_FALSE(p.contains("usage_observation")) << c.id;
        }
    }
    EXPECT_EQ(code(daemon.call("radozu.profiles.probe", {{"provider", "codex"}, {"id", "none"}})),
              "invalid_params");
    EXPECT_EQ(daemon.ok("radozu.profiles.list")["profiles"].size(), 6u);
    // A restart keeps the profiles and what was observed.
    daemon.kill(SIGTERM);
    ASSERT_TRUE(daemon.start());
    EXPECT_TRUE(profileNamed("in")["signed_in"].get<bool>());
    EXPECT_EQ(daemon.ok("radozu.profiles.list")["profiles"].size(), 6u);
}

TEST_F(Router, PolicyAndEnrolmentSurviveARestart) {
    Json policy = daemon.ok("radozu.policy.get");
    EXPECT_TRUE(policy["model_fallback"].get<bool>());
    EXPECT_EQ(policy["automation"]["revision"], 0);
    EXPECT_FALSE(policy["automation"].contains("profiles"));

    Json updated = daemon.ok("radozu.policy.update", {{"model_fallback", false},
                                                      {"project_pins", Json::object()},
                                                      {"headless_preferred_provider", "claude"},
                                                      {"project_continuation", false},
                                                      {"max_effort_only", true}});
    EXPECT_FALSE(updated["model_fallback"].get<bool>());
    EXPECT_EQ(updated["headless_preferred_provider"], "claude");
    EXPECT_FALSE(updated["project_continuation"].get<bool>());
    EXPECT_TRUE(updated["max_effort_only"].get<bool>());
    // Absent keys are left as they were; bad values change nothing.
    EXPECT_TRUE(updated["cross_family_review"].get<bool>());
    for (const Json& bad : {Json{{"interactive_preferred_provider", "other"}},
                            Json{{"model_fallback", "no"}}, Json{{"project_pins", {{"a", 1}}}}})
        EXPECT_EQ(code(daemon.call("radozu.policy.update", bad)), "invalid_params") << bad;

    // Enrolment: a set on the current revision moves it on; a stale one is refused.
    Json first = daemon.ok("radozu.automation.set",
                           {{"expected_revision", 0},
                            {"profiles", {{{"provider", "claude"}, {"id", "a"}}}},
                            {"excluded_profiles", {{{"provider", "codex"}, {"id", "b"}}}}});
    EXPECT_EQ(first["revision"], 1);
    EXPECT_EQ(code(daemon.call("radozu.automation.set",
                               {{"expected_revision", 0}, {"profiles", Json::array()}})),
              "automation_conflict");
    // A set without exclusions keeps the router's.
    Json second = daemon.ok("radozu.automation.set",
                            {{"expected_revision", 1}, {"profiles", Json::array()}});
    EXPECT_EQ(second["revision"], 2);
    EXPECT_TRUE(second["profiles"].empty());
    EXPECT_EQ(second["excluded_profiles"], first["excluded_profiles"]);

    daemon.kill(SIGTERM);
    ASSERT_TRUE(daemon.start());
    Json after = daemon.ok("radozu.policy.get");
    EXPECT_EQ(after, daemon.ok("radozu.policy.update", Json::object()));
    EXPECT_FALSE(after["model_fallback"].get<bool>());
    EXPECT_FALSE(after["project_continuation"].get<bool>());
    EXPECT_EQ(after["automation"], second);
    EXPECT_EQ(daemon.ok("state.snapshot")["policy"]["automation"], second);
    EXPECT_EQ(daemon.ok("radozu.automation.get"), second);
}

TEST_F(Router, SpawnGoesToTheAccountWithRoomAndALimitHoldsIt) {
    signedIn("claude", "a");
    signedIn("claude", "b");
    const std::int64_t reset = nowSecs() + 3600;
    statusline("a", 90, reset);
    ASSERT_TRUE(waitFor([&] { return profileNamed("a")["window_5h"]["used_percent"] == 90; }));

    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    const std::string id = s["id"];
    EXPECT_EQ(s["profile_id"], "b");
    // The program runs on the account's own folder.
    EXPECT_TRUE(screenShows(id, "account " + personalDir("claude", "b")));
    EXPECT_TRUE(profileNamed("b")["personal_busy"].get<bool>());
    EXPECT_FALSE(daemon.ok("radozu.policy.get")["recent_decisions"].empty());

    // Enrolment narrows the choice to the enrolled account.
    const Json enrolment = daemon.ok(
        "radozu.automation.set",
        {{"expected_revision", 0}, {"profiles", {{{"provider", "claude"}, {"id", "a"}}}}});
    Json onA = spawn({{"kind", "claude"}, {"cwd", dir.path}});
    EXPECT_EQ(onA["profile_id"], "a");
    // A lease counts until it runs out: b's has run out, a's has not.
    daemon.ok("radozu.automation.set",
              {{"expected_revision", enrolment["revision"]},
               {"profiles",
                {{{"provider", "claude"}, {"id", "a"}, {"expires_at", nowSecs() + 600}},
                 {{"provider", "claude"}, {"id", "b"}, {"expires_at", nowSecs() - 600}}}}});
    EXPECT_EQ(spawn({{"kind", "claude"}, {"cwd", dir.path}})["profile_id"], "a");

    // The limit screen: rate limited until the full window resets, and the account is held.
    statusline("a", 100, reset);
    ASSERT_TRUE(waitFor([&] { return profileNamed("a")["window_5h"]["used_percent"] == 100; }));
    const std::string limited = onA["id"];
    waitScreen(limited, "empty_input_box");
    daemon.ok("session.steer", {{"id", limited}, {"prompt", "hit the limit"}, {"mode", "now"}});
    waitScreen(limited, "limit_dialog");
    // The holder sees the dialog before the daemon's next poll of it does.
    ASSERT_TRUE(waitFor([&] {
        const Json s = session(limited);
        return s["state"] == "rate_limited" && s.contains("rate_limit");
    }));
    EXPECT_EQ(session(limited)["rate_limit"]["reset_at"], reset);
    EXPECT_EQ(profileNamed("a")["held_until"], reset);
    EXPECT_EQ(code(daemon.call("session.spawn",
                               {{"kind", "claude"}, {"cwd", dir.path}, {"profile_id", "a"}})),
              "active_rate_limit");
    // The only enrolled account is held: no account can take work.
    EXPECT_EQ(code(daemon.call("session.spawn", {{"kind", "claude"}, {"cwd", dir.path}})),
              "no_capacity");
    // A Claude session is continued through its own menu, not here.
    EXPECT_EQ(code(daemon.call("session.project_continue",
                               {{"id", limited},
                                {"expected_started_at", session(limited)["started_at"]}})),
              "invalid_params");
    // Shells have no account.
    EXPECT_EQ(spawn({{"kind", "shell"}, {"cwd", dir.path}})["profile_id"], "default");
}

// An account that was added and never signed in is what a refused start names, so the user
// knows which one to sign in; once another reason stands in the way it is named beside it.
TEST_F(Router, ARefusedStartNamesTheAccountToSignIn) {
    add("claude", "work");
    const Json refused = daemon.call("session.spawn", {{"kind", "claude"}, {"cwd", dir.path}});
    EXPECT_EQ(code(refused), "no_capacity");
    const std::string message = refused["error"]["message"];
    EXPECT_NE(message.find("CLI sign-in needed for work (claude:work)"), std::string::npos) << message;
    EXPECT_NE(message.find("sign this account in to its provider CLI"), std::string::npos) << message;

    signedIn("claude", "held");
    daemon.ok("radozu.automation.set",
              {{"expected_revision", 0}, {"profiles", {{{"provider", "claude"}, {"id", "work"}}}}});
    const Json both = daemon.call("session.spawn", {{"kind", "claude"}, {"cwd", dir.path}});
    const std::string said = both["error"]["message"];
    EXPECT_EQ(said.rfind("no signed-in claude account has capacity now", 0), 0u) << said;
    EXPECT_NE(said.find("CLI sign-in needed for work (claude:work)"), std::string::npos) << said;
}

// The status line, a hook carrying the account's windows and a provider's check all give the
// same kind of reading, with its source and time; the latest of a profile is what it shows.
TEST_F(Router, UsageReadingsFromEverySourceAreKeptByProfile) {
    signedIn("claude", "a");
    const std::int64_t reset = nowSecs() + 3600;
    auto reading = [&](const std::string& provider, const std::string& id) {
        const Json state = daemon.ok("state.snapshot");
        for (const auto& p : state["profiles"])
            if (p["provider"] == provider && p["id"] == id)
                return p.value("usage_observation", Json::object());
        return Json::object();
    };
    const auto before = nowSecs();
    statusline("a", 20, reset);
    ASSERT_TRUE(waitFor([&] { return reading("claude", "a").value("source", "") == "claude_usage_gauge"; }));
    EXPECT_EQ(reading("claude", "a")["window_5h"]["used_percent"], 20);
    EXPECT_GE(reading("claude", "a")["observed_at"].get<std::int64_t>(), before);

    Json s = spawn({{"kind", "claude"}, {"cwd", dir.path}, {"profile_id", "a"}});
    auto hook = [&](const Json& payload) {
        exchange(daemon.eventSocket(),
                 Json{{"kind", "hook"}, {"event", "Stop"}, {"quor_session_id", s["id"]}, {"payload", payload}}
                         .dump() + "\n",
                 500);
    };
    // A hook without windows changes nothing; one with Claude Code's windows is the latest.
    hook(Json::object());
    hook({{"rate_limits", {{"five_hour", {{"used_percentage", 55}, {"resets_at", reset}}},
                           {"seven_day", {{"used_percentage", 30}}}}}});
    ASSERT_TRUE(waitFor([&] { return reading("claude", "a").value("source", "") == "claude_hook"; }));
    EXPECT_EQ(profileNamed("a")["window_5h"]["used_percent"], 55);
    EXPECT_EQ(profileNamed("a")["window_5h"]["reset_at"], reset);
    EXPECT_EQ(profileNamed("a")["window_7d"]["used_percent"], 30);

    // The Codex check's reading belongs to the Codex profile of that name alone.
    signedIn("codex", "a");
    EXPECT_EQ(reading("codex", "a")["source"], "codex_local_personal");
    EXPECT_EQ(reading("codex", "a")["window_5h"]["used_percent"], 10);
    EXPECT_EQ(reading("claude", "a")["source"], "claude_hook");

    // A profile never checked is checked by the router itself once it runs.
    add("codex", "unchecked");
    writeFile(personalDir("codex", "unchecked") + "/stdout", "Logged in using ChatGPT\n");
    // The readings outlive a restart; one kept by an earlier daemon under the bare id is the
    // status line's, and one that cannot be read is set aside.
    daemon.kill(SIGTERM);
    {
        quord::Store store(dir.path + "/quord.db");
        store.saveProfileUsage("old", nlohmann::ordered_json{
                                          {"window_5h", {{"used_percent", 70}, {"reset_at", reset}}},
                                          {"window_7d", nullptr},
                                          {"observed_at", before}});
        store.saveProfileUsage("codex:bad", nlohmann::ordered_json{{"observed_at", "soon"}});
        // An earlier daemon's older reading of a profile that has a later one.
        store.saveProfileUsage("a", nlohmann::ordered_json{{"window_5h", {{"used_percent", 5}}},
                                                          {"observed_at", before - 100}});
    }
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(waitFor([&] { return profileNamed("unchecked").value("signed_in", false); }));
    EXPECT_EQ(reading("codex", "unchecked")["source"], "codex_local_personal");
    EXPECT_GE(profileNamed("unchecked")["local_monitor"]["status"]["last_attempt_at"].get<std::int64_t>(),
              before);
    add("claude", "old");
    EXPECT_EQ(reading("claude", "old")["source"], "claude_usage_gauge");
    EXPECT_EQ(profileNamed("old")["window_5h"]["used_percent"], 70);
    EXPECT_EQ(reading("claude", "a")["source"], "claude_hook");
    EXPECT_EQ(profileNamed("a")["window_5h"]["used_percent"], 55);
    EXPECT_EQ(reading("codex", "a")["window_5h"]["used_percent"], 10);
}

TEST_F(Router, ALimitedSessionContinuesOnAnotherAccount) {
    const Json s = codexSessionOnX();
    const std::string id = s["id"];
    const std::int64_t startedAt = s["started_at"];
    Json guard{{"id", id}, {"expected_started_at", startedAt}};
    EXPECT_EQ(code(daemon.call("session.project_continue", guard)), "invalid_params")
        << "not at its limit yet";

    daemon.ok("session.steer", {{"id", id}, {"prompt", "hit the limit"}, {"mode", "now"}});
    waitScreen(id, "limit_dialog");
    ASSERT_TRUE(waitFor([&] { return session(id)["state"] == "rate_limited"; }));
    // Without a reading the hold lasts the five-hour window.
    const std::int64_t reset = session(id)["rate_limit"]["reset_at"];
    EXPECT_NEAR(static_cast<double>(reset), static_cast<double>(nowSecs() + 5 * 3600), 120);

    // The guards: another run, a missing start time.
    EXPECT_EQ(code(daemon.call("session.project_continue",
                               {{"id", id}, {"expected_started_at", startedAt + 1}})),
              "session_changed");
    EXPECT_EQ(code(daemon.call("session.project_continue", {{"id", id}})), "invalid_params");
    EXPECT_EQ(code(daemon.call("session.project_continue",
                               {{"id", "nope"}, {"expected_started_at", 1}})),
              "session_not_found");

    // The conversation the limited session wrote, in its account's folder.
    const std::string rollout = writeRollout("x", startedAt, s["cwd"]);

    Json record = daemon.ok("session.project_continue", guard);
    EXPECT_EQ(record["phase"], "ready");
    EXPECT_EQ(record["source_id"], id);
    EXPECT_EQ(record["source_started_at"], startedAt);
    EXPECT_EQ(record["previous_id"], id);
    EXPECT_EQ(record["previous_started_at"], startedAt);
    EXPECT_EQ(record["device_id"], "local");
    const std::string head = record["target_id"];
    Json next = session(head);
    ASSERT_TRUE(next.is_object());
    EXPECT_EQ(next["profile_id"], "y");
    EXPECT_EQ(next["cwd"], s["cwd"]);
    EXPECT_EQ(next["kind"], "codex");
    EXPECT_EQ(record["target_started_at"], next["started_at"]);
    EXPECT_EQ(next["continued_from_session_id"], id);
    // The head resumes that conversation on its own account, which now holds it too.
    EXPECT_TRUE(screenShows(head, std::string("resumed ") + kConversation));
    EXPECT_TRUE(fs::exists(personalDir("codex", "y") + "/" + rollout));
    // Source and head carry the same record, in the snapshot as in the reply.
    Json sessions = daemon.ok("state.snapshot")["sessions"];
    int carrying = 0;
    for (const auto& x : sessions)
        if (x.contains("project_continuation")) {
            EXPECT_EQ(x["project_continuation"], record) << x["id"];
            ++carrying;
        }
    EXPECT_EQ(carrying, 2);
    // The records outlive a restart.
    daemon.kill(SIGTERM);
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(session(id)["project_continuation"], record);
    EXPECT_EQ(session(head)["project_continuation"], record);
    EXPECT_EQ(session(head)["continued_from_session_id"], id);
}

// A switch hands the work to a new session on the other account: the old run ends as done,
// not failed, and the conversation goes on in the new one.
TEST_F(Router, SwitchMovesTheWorkToANewSessionAndEndsTheOldOneDone) {
    const Json s = codexSessionOnX();
    const std::string id = s["id"];
    const std::int64_t startedAt = s["started_at"];
    const std::string rollout = writeRollout("x", startedAt, s["cwd"]);
    EXPECT_EQ(code(daemon.call("session.switch", {{"id", id}, {"target_profile_id", "none"}})),
              "invalid_params");

    Json moved = daemon.ok("session.switch", {{"id", id}, {"target_profile_id", "y"}});
    const std::string next = moved["session"]["id"];
    EXPECT_NE(next, id);
    EXPECT_EQ(moved["session"]["profile_id"], "y");
    EXPECT_EQ(moved["session"]["cwd"], s["cwd"]);
    EXPECT_TRUE(screenShows(next, std::string("resumed ") + kConversation));
    EXPECT_TRUE(fs::exists(personalDir("codex", "y") + "/" + rollout));
    ASSERT_TRUE(waitFor([&] { return session(id).value("ended_at", Json()).is_number(); }));
    EXPECT_EQ(session(id)["state"], "done");
    EXPECT_EQ(session(next)["continued_from_session_id"], id);
    EXPECT_FALSE(session(id).contains("continued_from_session_id"));

    // The new session's usage goes back through the old one: two generations, oldest first,
    // each with the thread it carried.
    auto usageOf = [&](const std::string& of) {
        return daemon.ok("session.usage", {{"id", of}, {"started_at", session(of)["started_at"]}});
    };
    const Json usage = usageOf(next);
    EXPECT_EQ(usage["conversation"]["id"], id);
    EXPECT_EQ(usage["conversation"]["started_at"], startedAt);
    ASSERT_EQ(usage["generations"].size(), 2u) << usage;
    EXPECT_EQ(usage["generations"][0]["id"], id);
    EXPECT_EQ(usage["generations"][0]["profile_id"], "x");
    EXPECT_EQ(usage["generations"][0]["thread_id"], kConversation);
    EXPECT_EQ(usage["generations"][1]["id"], next);
    EXPECT_EQ(usage["generations"][1]["profile_id"], "y");
    // The new run's own transcript is found by its start, which a loaded machine can delay
    // past the copied file's; its thread is then left out, never guessed.
    EXPECT_EQ(usage["generations"][1].value("thread_id", std::string(kConversation)),
              kConversation);
    EXPECT_LE(usage["generations"][0]["started_at"], usage["generations"][1]["started_at"]);
    // The old session alone is a conversation of one.
    EXPECT_EQ(usageOf(id)["generations"].size(), 1u);

    // It stays done across a restart, the lineage with it, and an ended session is not
    // switched again.
    daemon.kill(SIGTERM);
    ASSERT_TRUE(daemon.start());
    EXPECT_EQ(session(id)["state"], "done");
    EXPECT_EQ(session(next)["continued_from_session_id"], id);
    EXPECT_EQ(usageOf(next)["generations"].size(), 2u);
    EXPECT_EQ(code(daemon.call("session.switch", {{"id", id}, {"target_profile_id", "x"}})),
              "session_not_found");
}

// Once the old run has ended, the switch is in this device's activity log as a confirmed
// hand-off naming both sessions and both accounts, and the new session names its source.
TEST_F(Router, SwitchIsJournalledAsAConfirmedHandoff) {
    const std::string id = codexSessionOnX()["id"];
    const std::string next = daemon.ok("session.switch", {{"id", id}, {"target_profile_id", "y"}})["session"]["id"];
    Json local;
    const Json devices = daemon.ok("devices.list")["devices"];
    for (const auto& dev : devices)
        if (dev.value("is_local", false)) local = dev;
    ASSERT_TRUE(local.is_object());

    auto handoffs = [&] {
        const Json page = daemon.ok("device.activity", {{"limit", 100}});
        EXPECT_EQ(page["device_id"], local["id"]);
        EXPECT_EQ(page["registered_device_id"], local["registered_device_id"]);
        Json found = Json::array();
        for (const auto& e : page["events"])
            if (e["reason"] == "confirmed_handoff") found.push_back(e);
        return found;
    };
    // Confirmed as soon as the old run is seen to end, long before the hand-off's bound.
    ASSERT_TRUE(waitFor([&] { return session(id).value("ended_at", Json()).is_number(); }));
    ASSERT_TRUE(waitFor([&] { return handoffs().size() == 1; }, std::chrono::seconds(1)));
    const Json e = handoffs()[0];
    EXPECT_EQ(e["kind"], "account_switch");
    EXPECT_EQ(e["outcome"], "completed");
    EXPECT_EQ(e["device_id"], local["id"]);
    EXPECT_EQ(e["source_session_id"], id);
    EXPECT_EQ(e["session_id"], next);
    EXPECT_EQ(e["provider"], "codex");
    EXPECT_EQ(e["from_provider"], "codex");
    EXPECT_EQ(e["from_profile"], "x");
    EXPECT_EQ(e["to_profile"], "y");
    const Json source = session(id);
    const Json successor = session(next);
    ASSERT_TRUE(source["ended_at"].is_number()) << source.dump();
    EXPECT_GE(e["at"].get<std::int64_t>(), source["ended_at"].get<std::int64_t>());
    EXPECT_GE(e["at"].get<std::int64_t>(), successor["started_at"].get<std::int64_t>());
    EXPECT_EQ(e["session_started_at"], successor["started_at"]);
    EXPECT_EQ(successor["paired_session_id"], id);

    // The log is kept: the event, once, after a restart.
    daemon.kill(SIGTERM);
    ASSERT_TRUE(daemon.start());
    const Json kept = handoffs();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], e);
    EXPECT_EQ(session(next)["paired_session_id"], id);
}

// The command line's router, policy and automation commands against the daemon.
TEST_F(Router, CommandLineRouterCommands) {
    const std::string cli = quor_sys::testing::builtProgram("quor-radozu");
    ASSERT_EQ(::access(cli.c_str(), X_OK), 0) << cli;
    auto run = [&](const std::string& words) {
        std::string line = cli + " --socket '" + daemon.socket() + "' " + words + " 2>&1";
        std::string out;
        FILE* f = ::popen(line.c_str(), "r");
        char buf[4096];
        while (f && std::fgets(buf, sizeof buf, f)) out += buf;
        int status = f ? ::pclose(f) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    EXPECT_EQ(run("profiles add codex cli Label").first, 0);
    auto [listed, list] = run("profiles list");
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(list, "codex/cli  label=\"Label\"  signed_in=false  personal_busy=false  work_busy=false\n");
    writeFile(personalDir("codex", "cli") + "/stdout", "Logged in using ChatGPT\n");
    auto [probed, probe] = run("--json profiles probe codex cli");
    EXPECT_EQ(probed, 0) << probe;
    EXPECT_EQ(Json::parse(probe)["signed_in"], true);
    auto [set, policy] = run("--json policy set --model-fallback false --project-continuation true");
    EXPECT_EQ(set, 0) << policy;
    EXPECT_EQ(Json::parse(policy)["model_fallback"], false);
    auto [got, automation] = run("--json policy automation --set "
                                 "'{\"expected_revision\":0,\"profiles\":[{\"provider\":\"codex\","
                                 "\"id\":\"cli\"}]}'");
    EXPECT_EQ(got, 0) << automation;
    EXPECT_EQ(Json::parse(automation)["revision"], 1);
    auto [stale, refused] = run("policy automation --set '{\"expected_revision\":0,\"profiles\":[]}'");
    EXPECT_NE(stale, 0);
    EXPECT_NE(refused.find("automatic routing changed"), std::string::npos) << refused;
    EXPECT_EQ(run("--json profiles login codex cli").first, 0);
    EXPECT_EQ(run("--json profiles redeem-reset codex cli").first, 0);
}

}  // namespace
