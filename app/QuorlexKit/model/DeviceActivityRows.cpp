/*
 * Turns device activity events and routing decisions into display rows, and builds start and close
 * events from session snapshots. Events from visibleSessionEvents have the same type as journal
 * events, so they can go through the same deviceActivityRow overload. Both overloads resolve
 * accounts through the caller's lookup, but only the event overload translates coded words into
 * texts and derives the attention flag. Search then works on the finished row, so it finds what
 * the user reads plus the profile ids. Apart from the constant reason table there is no shared
 * state.
 */
#include "model/DeviceActivityRows.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "model/ProductNames.hpp"

namespace quorlex {

namespace {

// Built once, on the first call, and handed out by reference. Keys are matched exactly as the
// events spell them; a code without an entry is still shown, through the fallback in
// deviceActivityReasonText.
const std::map<std::string, std::string>& reasonTexts() {
    static const std::map<std::string, std::string> texts{
        {"launch", "Selected for launch"},
        {"requested_profile", "Used the requested account"},
        {"requested_model", "Used the requested model"},
        {"board_task", "Selected for a Board task"},
        {"switch_launch", "Selected for a requested switch"},
        {"advisor_hold", "Radozu advised holding this launch"},
        {"no_usable_profile", "No eligible account"},
        {"confirmed_handoff", "Account handoff confirmed"},
        {"session_started", "Session started"},
        {"session_closed", "Session closed"},
        {"prompt_sent", "Prompt sent"},
        {"prompt_queued", "Prompt queued"},
        {"profile_busy", "Account in use during the reset check"},
        {"account_changed", "The signed-in account changed"},
        {"profile_unavailable", "Reset observer could not verify the account"},
        {"eligibility_unconfirmed", "The account did not qualify for a reset"},
        {"prior_attempt_uncertain", "An earlier operation needs confirmation"},
        {"limits_refresh_failed", "Could not verify the allowance after the reset"},
        {"queue_delivered", "Queued work delivered"},
        {"reset_applied", "Reset applied"},
        {"prior_reset", "Reset previously claimed"},
        {"no_credit", "No reset credit available"},
        {"nothing_to_reset", "No reset needed"},
        {"automatic_resets_disabled", "Automatic resets disabled"},
        {"managed_elsewhere", "Managed by another authority"},
        {"no_reset_authority", "No reset authority configured"},
        {"provider_unconfirmed", "Provider confirmation unavailable"},
        {"authority_unavailable", "Reset authority unavailable"},
        {"not_needed", "No action needed"},
        {"replacement_pending", "Replacement session pending"},
        {"replacement_limited", "Replacement session reached a limit"},
        {"replacement_exited", "Replacement session exited"},
    };
    return texts;
}

std::string folded(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of non-ASCII letters have where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Folds everything first, so capitals inside a word are lost: "openAI" becomes "Openai". Only a
// space starts a new word, so "my-tool" becomes "My-tool".
std::string capitalisedWords(const std::string& text) {
    std::string out = folded(text);
    bool start = true;
    for (char& c : out) {
        if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        start = c == ' ';
    }
    return out;
}

std::optional<DeviceActivityRow::Account> account(const std::optional<std::string>& provider,
                                                  const std::optional<std::string>& profile,
                                                  const ActivityAccountLookup& lookup) {
    // A provider alone makes no account: without a profile id there is nothing to look up or to
    // name.
    if (!profile || profile->empty()) return std::nullopt;
    DeviceActivityRow::Account out{provider.value_or(""), *profile, *profile, std::nullopt};
    // The name starts as the profile id and is replaced only when the lookup knows the account.
    // The lookup itself is tested first because calling an empty std::function throws.
    if (const auto known = lookup ? lookup(out.provider, *profile) : std::nullopt) {
        out.name = known->name;
        out.colorSlot = known->colorSlot;
    }
    return out;
}

// Builds one end of a session's life. Both ends carry the start time in their id, so a session "a"
// started at 5 gives "session_started/a/5" and "session_closed/a/5", and a later run under the
// same session id gets ids of its own.
DeviceActivityEvent sessionEvent(const SessionSnapshot& s, const std::string& deviceID, bool start) {
    const std::string stamp = std::to_string(s.startedAt);
    DeviceActivityEvent e;
    e.id = (start ? "session_started/" : "session_closed/") + s.id + "/" + stamp;
    // visibleSessionEvents asks for a close event only when an end time exists, so the 0 is just a
    // fallback for other callers.
    e.at = start ? s.startedAt : s.endedAt.value_or(0);
    e.deviceID = deviceID;
    e.kind = "session";
    e.outcome = start ? "started" : "closed";
    e.reason = start ? "session_started" : "session_closed";
    e.sessionID = s.id;
    e.provider = s.provider;
    e.model = s.model;
    e.sessionStartedAt = s.startedAt;
    return e;
}

}  // namespace

// The two special names need the exact lower-case provider: "claude" gives "Claude Code", while
// "Claude" goes through capitalisedWords and stays "Claude".
std::string DeviceActivityRow::Account::label() const {
    if (provider.empty()) return name;
    const std::string shown = provider == "claude" ? "Claude Code"
                              : provider == "codex" ? "Codex"
                                                    : capitalisedWords(provider);
    return shown + " \u00b7 " + name;
}

// Joins the labels in stored order. For an event row that is the account left, then the account
// taken, so the arrow points from old to new.
std::string DeviceActivityRow::accountSummary() const {
    if (accounts.empty()) return "Unknown";
    std::string out;
    for (const auto& a : accounts) out += (out.empty() ? "" : " \u2192 ") + a.label();
    return out;
}

// Letter case is ignored; diacritics are compared as written.
bool DeviceActivityRow::matches(const std::string& query, bool actionableOnly) const {
    // The attention filter applies before the query, so even a blank query hides rows that need
    // nothing from the user.
    if (actionableOnly && !needsAttention) return false;
    std::vector<std::string> fields{device, accountSummary(), type, result, reason,
                                    model.value_or(""), preview.value_or("")};
    // The summary shows display names where they are known; adding the ids keeps an account
    // findable by its profile id as well.
    for (const auto& a : accounts) fields.push_back(a.profileID);
    for (auto& f : fields) f = folded(f);
    // Splits the query at whitespace. Each term must occur in some field, but not in the same one:
    // "studio failed" finds a row with device "Studio Mac" and result "Failed". A query without
    // terms matches.
    std::istringstream terms(folded(query));
    for (std::string term; terms >> term;)
        if (std::none_of(fields.begin(), fields.end(),
                         [&](const std::string& f) { return f.find(term) != std::string::npos; }))
            return false;
    return true;
}

std::string deviceActivityWordText(const std::string& word) {
    if (word.empty()) return "Unknown";
    std::string out = word;
    std::replace(out.begin(), out.end(), '_', ' ');
    // Raises the first character only and leaves the rest as written, so "API_key" becomes "API
    // key". The early return above guarantees there is a first character.
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// A reason missing from the table is still readable: "quota_low" comes out as "Quota low", and an
// empty reason as "Unknown".
std::string deviceActivityReasonText(const std::string& reason) {
    const auto& texts = reasonTexts();
    const auto found = texts.find(reason);
    return found != texts.end() ? found->second : deviceActivityWordText(reason);
}

// The listed outcomes need attention whatever the reason. A deferred one does so for three reasons
// only: with "no_usable_profile" it is flagged, with "profile_busy" it is not.
bool deviceActivityNeedsAttention(const std::string& outcome, const std::string& reason) {
    static const char* const flagged[] = {"held",   "unconfirmed",     "failed",      "blocked",
                                          "denied", "needs_attention", "needs_input", "needs_reconciliation"};
    if (std::find(std::begin(flagged), std::end(flagged), outcome) != std::end(flagged)) return true;
    return outcome == "deferred" && (reason == "no_usable_profile" || reason == "provider_unconfirmed" ||
                                     reason == "authority_unavailable");
}

DeviceActivityRow deviceActivityRow(const DeviceActivityEvent& e, const std::optional<std::string>& sourceID,
                                    const std::string& sourceLabel, const ActivityAccountLookup& accounts) {
    DeviceActivityRow row;
    // The prefix keeps equal event ids from two sources apart: event "e1" from source "r1" gets
    // the row id "r1/e1". A given source also replaces the event's own device id below.
    row.id = sourceID ? *sourceID + "/" + e.id : e.id;
    row.deviceID = sourceID ? *sourceID : e.deviceID;
    row.timestamp = e.at;
    row.device = displayCloudName(sourceLabel);
    const auto from = account(e.fromProvider, e.fromProfile, accounts);
    const auto to = account(e.provider, e.toProfile, accounts);
    if (from) row.accounts.push_back(*from);
    // The equality covers provider, profile id, name and colour. An event that stays on one
    // account lists it once, and a real switch lists both.
    if (to && !(from && *from == *to)) row.accounts.push_back(*to);
    row.type = deviceActivityWordText(e.kind);
    row.result = deviceActivityWordText(e.outcome);
    row.reason = deviceActivityReasonText(e.reason);
    row.model = e.model;
    row.sessionID = e.sessionID;
    row.sessionStart = e.sessionStartedAt;
    row.preview = e.promptPreview;
    // Takes the raw words of the event, not the texts just stored in the row: "Needs input" would
    // not match "needs_input".
    row.needsAttention = deviceActivityNeedsAttention(e.outcome, e.reason);
    return row;
}

// The row has no device id, session start or preview, and its attention flag stays false, so it
// disappears under the actionable-only filter.
DeviceActivityRow deviceActivityRow(const RoutingDecisionItem& d, std::size_t index, const std::string& deviceLabel,
                                    const ActivityAccountLookup& accounts) {
    DeviceActivityRow row;
    row.id = "decision/" + d.id() + "/" + std::to_string(index);
    row.timestamp = d.timestamp;
    row.device = deviceLabel;
    if (const auto a = account(d.provider, d.profileId, accounts)) row.accounts.push_back(*a);
    row.type = "Routing";
    row.result = "Recorded";
    row.reason = d.summary;
    // An empty model is left unset, so that no model and an empty name look the same to readers of
    // the row.
    if (!d.model.empty()) row.model = d.model;
    row.sessionID = d.sessionId;
    return row;
}

// The result follows the order of the sessions, not time: each start is directly followed by its
// own close, if any, and a caller that wants a timeline has to sort by the event time.
std::vector<DeviceActivityEvent> visibleSessionEvents(const std::vector<SessionSnapshot>& sessions,
                                                      const std::string& deviceID) {
    std::vector<DeviceActivityEvent> out;
    for (const auto& s : sessions) {
        // A session without a positive start time is dropped whole, its close event too, since
        // both events build their id from that time.
        if (s.deviceId != deviceID || s.startedAt <= 0) continue;
        out.push_back(sessionEvent(s, deviceID, true));
        // A session still running has no end time and gives only its start event.
        if (s.endedAt) out.push_back(sessionEvent(s, deviceID, false));
    }
    return out;
}

}  // namespace quorlex
