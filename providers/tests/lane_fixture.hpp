// Builder for a managed work profile's lane evidence on disk: a valid, verified and settled
// lane by default; tests change one document or file and look at the judged state.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "providers/account_records.hpp"
#include "providers/lane_evidence.hpp"
#include "providers/private_files.hpp"
#include "test_support.hpp"

namespace provider_tests {

// In milliseconds, like the `now` given to the fixture; a week is 604,800,000.
constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kWeekMs = 7 * kDayMs;

// The constructor prepares entry, binding and docs in memory, write() puts docs on disk, and
// judge() then asks lane_state() about them. A test makes its changes to docs before write(), or
// calls write() again after later ones. now is fixed at construction and has to be at least 3000,
// since up to three seconds are subtracted from an unsigned number.
class LaneFixture {
  public:
    // provider "claude" or "codex"; the lane the fixture's evidence is for.
    LaneFixture(std::string provider, quor_providers::Lane lane, std::uint64_t now)
        : provider_(std::move(provider)), lane_(lane), now_(now) {
        const bool personal = lane == quor_providers::Lane::personal;
        // Set in the body because dir_ is declared after folder and lane_dir, and so is built
        // after them.
        folder = dir_ / (personal ? "key-personal" : "key-work");
        lane_dir = folder + (personal ? "/personal" : "/work");
        entry.id = "profile-1";
        entry.provider = provider_;
        entry.label = "Work";
        entry.email = "me@example.com";
        entry.preserved_in_place = true;
        entry.chrome_profile_dir = dir_ / "chrome";
        // The lane not under test gets a folder without evidence.
        entry.personal_dir = personal ? lane_dir : dir_ / "other/personal";
        entry.work_dir = personal ? dir_ / "other/work" : lane_dir;

        // The same text as the folder's name, so the key in the evidence agrees with where it
        // lies.
        const std::string key = personal ? "key-personal" : "key-work";
        if (provider_ == "claude") {
            binding = {{"schemaVersion", 1},
                       {"id", entry.id},
                       {"email", *entry.email},
                       {"accountKey", key},
                       {"configDir", lane_dir}};
        } else {
            binding = {{"schemaVersion", 1},
                       {"id", entry.id},
                       {"email", *entry.email},
                       {"profileKey", key},
                       {"authorityHost", "h"},
                       {"authorityDeviceId", "d"},
                       {"home", lane_dir},
                       {"sqliteHome", folder + "/sqlite"},
                       {"controlHome", "c"},
                       {"controlSqliteHome", "cs"},
                       {"cwd", "/"},
                       {"executable", "/bin/true"},
                       {"version", "1.0"},
                       {"executableSha256", std::string(64, '0')}};
        }
        // Has to come before binding is copied into docs. A work binding has no kind at all, and
        // binding_key() then leaves it out of its text.
        if (personal) binding["kind"] = "personal";
        docs["binding.json"] = binding;
        if (provider_ == "codex") {
            // Verified one second ago and valid for a week from then, so 604,799,000 ms remain at
            // now. The empty bindingKey tells write() to compute it.
            docs["qualification.json"] = {
                {"verifiedAt", now_ - 1000}, {"expiresAt", now_ - 1000 + kWeekMs},
                {"schemaVersion", 1},        {"isolationVerified", true},
                {"modelQualified", false},   {"toolsOff", false},
                {"bindingKey", ""},          {"accountKey", std::string(64, 'a')}};
        } else if (personal) {
            docs["signed-in.json"] = {{"schemaVersion", 1},    {"kind", "personal"},
                                      {"id", entry.id},        {"accountKey", key},
                                      {"configDir", lane_dir}, {"verifiedAt", now_ - 1000}};
        } else {
            // The qualification repeats the binding's fields. It is a copy, so a test that changes
            // only binding.json makes the two disagree.
            nlohmann::json q = binding;
            q["state"] = "verified";
            q["model"] = "claude-sonnet-5-5";
            q["verifiedAt"] = now_ - 1000;
            q["expiresAt"] = now_ - 1000 + kWeekMs;
            // The times run in order: started three seconds before now, observed two, verified
            // one.
            q["proof"] = {{"observedAt", now_ - 2000},
                          {"startedAt", now_ - 3000},
                          {"version", 1},
                          {"modelVerified", true}};
            docs[qualification_name("claude-sonnet-5-5")] = q;
        }
    }

    // The digest is over the model's JSON text, quotes included, not over its bare name.
    static std::string qualification_name(const std::string& model) {
        return "qualifications/" + quor_providers::sha256_json_string(model) + ".json";
    }

    // Writes every document (after the test changed them) and the folders.
    void write() {
        ::mkdir(folder.c_str(), 0700);
        ::mkdir(lane_dir.c_str(), 0700);
        ::mkdir((folder + "/runtime").c_str(), 0700);
        if (provider_ == "codex") {
            write_file(lane_dir + "/auth.json", "{\"token\":1}");
            // Done at writing time so that the key matches a binding the test has changed. A key
            // the test set itself is kept, and so is one from an earlier write(). count() comes
            // first because docs[...] would add the document back after a test removed it.
            if (docs.count("qualification.json") && docs["qualification.json"].is_object() &&
                docs["qualification.json"]["bindingKey"] == "") {
                docs["qualification.json"]["bindingKey"] = binding_key(docs["binding.json"]);
            }
        }
        for (const auto& [name, doc] : docs) write_file(folder + "/" + name, doc.dump());
    }

    // The digest of the binding's fixed-order text, as the qualification names it.
    static std::string binding_key(const nlohmann::json& b) {
        // The order is part of the digest. nlohmann::json sorts an object's keys, so dumping b
        // would give another text and another digest.
        static const char* keys[] = {"schemaVersion",
                                     "id",
                                     "email",
                                     "profileKey",
                                     "authorityHost",
                                     "authorityDeviceId",
                                     "home",
                                     "sqliteHome",
                                     "controlHome",
                                     "controlSqliteHome",
                                     "cwd",
                                     "executable",
                                     "version",
                                     "kind",
                                     "executableSha256"};
        std::string text = "{";
        bool first = true;
        for (const char* k : keys) {
            if (!b.contains(k)) continue;
            if (!first) text += ",";
            first = false;
            text += "\"" + std::string(k) + "\":" + quor_providers::canonical_json(b[k]);
        }
        return quor_providers::sha256_hex(text + "}");
    }

    // Uses entry as it stands at the call, so a change to entry needs no new write().
    quor_providers::LaneState judge(bool lease_held = false) const {
        return quor_providers::lane_state(entry, lane_, now_, lease_held);
    }

    std::string root() const { return dir_.path(); }

    quor_providers::StoredProfileEntry entry;
    std::string folder;
    std::string lane_dir;
    nlohmann::json binding;
    std::map<std::string, nlohmann::json> docs;  // relative to folder

  private:
    TempDir dir_;
    std::string provider_;
    quor_providers::Lane lane_;
    std::uint64_t now_;
};

}  // namespace provider_tests
