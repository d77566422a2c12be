/*
 * Works out how long an agent has spent on its current or last turn, from session snapshots and a
 * small record kept for each open session. Every update pass compares a session with its earlier
 * record and builds the next one, while recordPrompt amends a record between passes. The records
 * go to JSON text and back. AgentTurnTime::of only reads them, trying the most direct evidence
 * first, and its label and help text format the result. Times are in seconds, except where a name
 * ends in MS or _ms.
 */
#include "store/AgentReadyClock.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/JsonFields.hpp"

namespace quorlex::store {

// An idle shell has no agent that could be ready, so it counts as other, like the states not
// listed. Open sessions in that phase get no new record and no turn time.
ClockPhase clockPhase(const SessionSnapshot& s) {
    switch (s.state) {
        case AgentState::thinking: return ClockPhase::working;
        case AgentState::tool_running: return ClockPhase::tool;
        case AgentState::needs_input: return ClockPhase::input;
        case AgentState::needs_permission: return ClockPhase::permission;
        case AgentState::rate_limited: return ClockPhase::limit;
        case AgentState::idle:
            return s.kind == SessionKind::shell ? ClockPhase::other : ClockPhase::ready;
        default: return ClockPhase::other;
    }
}

namespace {

using Time = std::optional<std::int64_t>;

bool isBusy(ClockPhase p) { return p == ClockPhase::working || p == ClockPhase::tool; }
bool isWaiting(ClockPhase p) {
    return p == ClockPhase::input || p == ClockPhase::permission || p == ClockPhase::limit;
}

// The newest assistant reply, when the newest conversational turn is one.
Time lastAssistant(const SessionSnapshot& s, std::int64_t now) {
    for (auto it = s.turns.rbegin(); it != s.turns.rend(); ++it) {
        // Turns with other roles are skipped, and the first of these three decides. With user at
        // 100, assistant at 150 and tool at 160 the answer is empty, because the reply at 150 was
        // followed by more work. A reply dated after now is refused as well.
        if (it->role != "assistant" && it->role != "tool" && it->role != "user") continue;
        if (it->role == "assistant" && it->timestamp > 0 && it->timestamp <= now)
            return it->timestamp;
        return std::nullopt;
    }
    return std::nullopt;
}

// The timestamp is returned unchecked and may be zero or in the future, so callers test the range
// themselves.
Time newestTurn(const SessionSnapshot& s, std::string_view role) {
    for (auto it = s.turns.rbegin(); it != s.turns.rend(); ++it)
        if (it->role == role) return it->timestamp;
    return std::nullopt;
}

// The record is built from empty and not edited in place, so a field that is not copied over from
// the earlier one is dropped. A null prior means there is nothing valid to continue from.
AgentReadyClock::Record nextRecord(const SessionSnapshot& s, ClockPhase phase,
                                   const AgentReadyClock::Record* prior, bool seenLive,
                                   std::int64_t now, Time reported) {
    const Time assistantAt = lastAssistant(s, now);
    Time promptAt;
    // Takes the later of the recorded prompt and the newest user turn, ignoring values outside
    // startedAt to now. A prompt recorded at 120 therefore survives a transcript that still ends
    // at 100.
    for (const Time v : {prior ? prior->promptAt : Time{}, newestTurn(s, "user")})
        if (v && *v > 0 && *v >= s.startedAt && *v <= now) promptAt = std::max(promptAt.value_or(0), *v);
    const bool promptChanged = promptAt != (prior ? prior->promptAt : Time{});
    const bool ready = phase == ClockPhase::ready;
    const bool priorReady = prior && prior->ready;

    AgentReadyClock::Record r;
    r.device = s.deviceId;
    r.started = s.startedAt;
    r.ready = ready;
    r.completedTurn = assistantAt;
    r.promptAt = promptAt;
    // A native reply belongs to its prompt, so it is not carried over to a new one.
    if (!promptChanged && prior) r.nativeReplyAt = prior->nativeReplyAt;
    if (prior) {
        r.previousPromptThrough = prior->previousPromptThrough;
        r.providerStart = prior->providerStart;
        r.previousTurnThroughMS = prior->previousTurnThroughMS;
    }
    // Set in the ready phase alone. The step from ready to busy below is thus the one chance to
    // fold it into previousTurnThroughMS before it is lost.
    if (ready)
        r.lastReadyTurnStartMS =
            s.providerTurn ? Time(s.providerTurn->started_at_ms) : (prior ? prior->lastReadyTurnStartMS : Time{});
    // Work resumes after a ready phase, so the turn before is closed. With the prompt at 100 and
    // ready at 160, previousPromptThrough becomes 100, and later only a prompt after 100 counts as
    // new. A prompt later than the ready time was not answered and is not marked.
    if (isBusy(phase) && priorReady) {
        if (prior->promptAt && prior->at && *prior->at >= *prior->promptAt)
            r.previousPromptThrough = prior->promptAt;
        if (prior->lastReadyTurnStartMS)
            r.previousTurnThroughMS =
                std::max(prior->previousTurnThroughMS.value_or(0), *prior->lastReadyTurnStartMS);
        r.providerStart.reset();
    }
    if (promptChanged) r.providerStart.reset();
    // Estimates when the work began: output at 500 with 40 seconds reported gives 460. It is fixed
    // once for a stretch of work, so later reports do not shift it; a new prompt or a return from
    // ready clears it first.
    if (isBusy(phase) && !r.providerStart && reported && s.lastOutputAt && *s.lastOutputAt >= 1 &&
        *s.lastOutputAt <= now && *reported < *s.lastOutputAt)
        r.providerStart = *s.lastOutputAt - *reported;
    // The remaining fields describe a finished turn, so a busy or waiting record leaves them
    // empty.
    if (!ready) return r;

    if (reported) r.providerDuration = reported;
    else if (priorReady && !promptChanged)
        r.providerDuration = prior->providerDuration;
    // Still ready: the ready time stays put from pass to pass and moves only for a newer reply. If
    // the prompt changed without such a reply, completedWorkAt stays empty, because the old
    // completion does not answer the new prompt.
    if (priorReady) {
        r.at = prior->at;
        if (!promptChanged)
            r.completedWorkAt = prior->completedWorkAt ? prior->completedWorkAt : assistantAt;
        const bool newer = assistantAt && (prior->completedTurn ? *assistantAt > *prior->completedTurn
                                                                : *assistantAt >= 1);
        if (newer) {
            r.at = std::max(prior->at.value_or(0), *assistantAt);
            r.completedWorkAt = assistantAt;
        }
    } else if (prior && seenLive) {
        // The change to ready happened between two passes, so now is a fair time for it. A reply
        // newer than the recorded one is more exact and is used instead; with 200 recorded and 200
        // still the newest, now is kept.
        std::int64_t t = now;
        if (assistantAt) {
            if (prior->completedTurn) t = *assistantAt > *prior->completedTurn ? *assistantAt : now;
            else t = *assistantAt > 0 ? *assistantAt : now;
        }
        r.at = r.completedWorkAt = t;
    } else if (assistantAt) {
        // Without a watched change, now would make an old turn look just finished, so the reply's
        // own time is used, or failing that the last output.
        r.at = r.completedWorkAt = assistantAt;
    } else if (s.lastOutputAt && *s.lastOutputAt >= 1 && *s.lastOutputAt <= now) {
        r.at = s.lastOutputAt;
    }
    // Fills in a missing duration from the estimate: ready at 520 with a start of 460 gives 60.
    // This has to come before the start is cleared.
    if (!r.providerDuration && r.at && r.providerStart && *r.at >= *r.providerStart)
        r.providerDuration = *r.at - *r.providerStart;
    r.providerStart.reset();
    return r;
}

}  // namespace

// Returns whether the stored records changed. Null entries in the list are not allowed.
bool AgentReadyClock::update(const std::vector<const SessionSnapshot*>& sessions, std::int64_t now,
                             ReportedWork reported) {
    bool changed = false;
    std::set<std::string> seen;
    for (const auto* s : sessions) {
        if (!s->isOpen()) continue;
        // Noted before the phase is checked, so a session in the other phase keeps its record and
        // still counts as observed. Closed sessions are left out and lose theirs below.
        seen.insert(s->id);
        const ClockPhase phase = clockPhase(*s);
        if (phase == ClockPhase::other) continue;
        const auto found = records.find(s->id);
        // A record that does not match this session is treated as absent, and the new one then
        // overwrites it.
        const Record* prior =
            found != records.end() && found->second.validFor(*s) ? &found->second : nullptr;
        // The observed set still holds the ids of the previous pass here; it must not be replaced
        // until the loop is done.
        Record next = nextRecord(*s, phase, prior, observed.contains(s->id), now,
                                 reported ? reported(*s) : Time{});
        if (found == records.end() || !(found->second == next)) {
            records[s->id] = std::move(next);
            changed = true;
        }
    }
    observed = seen;
    // An empty list removes no records, but it has already emptied the observed set, so the next
    // pass treats no session as watched live.
    if (!sessions.empty())
        changed |= std::erase_if(records, [&](const auto& e) { return !seen.contains(e.first); }) > 0;
    return changed;
}

// Amends an existing record and does not create one. The prompt must lie between the session's
// start and now and may not be older than the recorded one. Work is done on a copy, so a refusal
// leaves the record untouched.
bool AgentReadyClock::recordPrompt(const SessionSnapshot& session, std::int64_t prompt,
                                   std::optional<std::int64_t> reply, std::int64_t now) {
    const auto found = records.find(session.id);
    if (found == records.end() || !found->second.validFor(session)) return false;
    Record next = found->second;
    if (prompt < next.started || prompt <= 0 || prompt > now) return false;
    if (next.promptAt && prompt < *next.promptAt) return false;
    // A reply before its prompt or after now is dropped, but the prompt itself is still recorded.
    if (reply && (*reply < prompt || *reply > now)) reply.reset();
    // A new prompt replaces the old reply even when it brings none. For the same prompt the later
    // reply wins, so reports may arrive out of order.
    if (next.promptAt != prompt) {
        next.promptAt = prompt;
        next.nativeReplyAt = reply;
    } else if (reply) {
        next.nativeReplyAt = std::max(next.nativeReplyAt.value_or(0), *reply);
    }
    if (next == found->second) return false;
    found->second = std::move(next);
    return true;
}

namespace {

template <class T>
void put(OrderedJson& out, const char* key, const std::optional<T>& v) {
    if (v) out[key] = *v;
}

// A missing or null key is fine and leaves the field empty, matching put, which leaves out empty
// values. False means a value was present but could not be read.
bool get(const Json& in, const char* key, Time& out) {
    const auto it = in.find(key);
    if (it == in.end() || it->is_null()) return true;
    std::int64_t v = 0;
    if (!detail::readInto(*it, v)) return false;
    out = v;
    return true;
}

}  // namespace

std::string AgentReadyClock::recordsJson() const {
    OrderedJson out = OrderedJson::object();
    for (const auto& [id, r] : records) {
        OrderedJson o = OrderedJson::object();
        o["device"] = r.device;
        o["started"] = r.started;
        o["ready"] = r.ready;
        put(o, "at", r.at);
        put(o, "completedTurn", r.completedTurn);
        put(o, "promptAt", r.promptAt);
        put(o, "nativeReplyAt", r.nativeReplyAt);
        put(o, "previousPromptThrough", r.previousPromptThrough);
        put(o, "providerStart", r.providerStart);
        put(o, "providerDuration", r.providerDuration);
        put(o, "completedWorkAt", r.completedWorkAt);
        put(o, "lastReadyTurnStartMS", r.lastReadyTurnStartMS);
        put(o, "previousTurnThroughMS", r.previousTurnThroughMS);
        out[id] = std::move(o);
    }
    return out.dump();
}

// Parsing does not throw; bad text gives a value that is not an object and so an empty result. One
// bad entry rejects the whole text, so callers get either every record or none.
std::optional<std::map<std::string, AgentReadyClock::Record>> AgentReadyClock::recordsFromJson(
    const std::string& text) {
    const Json in = Json::parse(text, nullptr, false);
    if (!in.is_object()) return std::nullopt;
    std::map<std::string, Record> out;
    for (auto it = in.begin(); it != in.end(); ++it) {
        const Json& o = it.value();
        Record r;
        // These three keys are compulsory, and recordsJson writes them for every record.
        const auto device = o.find("device"), started = o.find("started"), ready = o.find("ready");
        if (!o.is_object() || device == o.end() || started == o.end() || ready == o.end() ||
            !detail::readInto(*device, r.device) || !detail::readInto(*started, r.started) ||
            !detail::readInto(*ready, r.ready))
            return std::nullopt;
        const bool read = get(o, "at", r.at) && get(o, "completedTurn", r.completedTurn) &&
                          get(o, "promptAt", r.promptAt) &&
                          get(o, "nativeReplyAt", r.nativeReplyAt) &&
                          get(o, "previousPromptThrough", r.previousPromptThrough) &&
                          get(o, "providerStart", r.providerStart) &&
                          get(o, "providerDuration", r.providerDuration) &&
                          get(o, "completedWorkAt", r.completedWorkAt) &&
                          get(o, "lastReadyTurnStartMS", r.lastReadyTurnStartMS) &&
                          get(o, "previousTurnThroughMS", r.previousTurnThroughMS);
        if (!read) return std::nullopt;
        out.emplace(it.key(), std::move(r));
    }
    return out;
}

std::optional<AgentTurnTime> AgentTurnTime::of(
    const SessionSnapshot& s, const std::map<std::string, AgentReadyClock::Record>& records,
    std::int64_t now, std::optional<std::int64_t> reported) {
    using Style = AgentTurnTime::Style;
    const ClockPhase phase = clockPhase(s);
    const bool ended = !s.isOpen();
    // An ended session goes on whatever its phase, since its last turn may still have a length.
    if (phase == ClockPhase::other && !ended) return std::nullopt;
    const bool busy = !ended && isBusy(phase);
    const bool doneOrReady = ended || phase == ClockPhase::ready;
    const auto found = records.find(s.id);
    const AgentReadyClock::Record* rec =
        found != records.end() && found->second.validFor(s) ? &found->second : nullptr;
    // The recorded prompt comes before the transcript's, and 0 stands for no prompt at all.
    const std::int64_t h =
        rec && rec->promptAt ? *rec->promptAt : newestTurn(s, "user").value_or(0);
    // A plain pair, not an optional: GCC's optimiser misreads the optional here.
    const bool hasThrough = rec && rec->previousPromptThrough.has_value();
    const std::int64_t through = hasThrough ? *rec->previousPromptThrough : 0;

    if (!ended && isWaiting(phase)) {
        Time base;
        // A prompt counts if it is later than the last one already answered. With through at 100,
        // a prompt at 150 is timed from 150, while one at 100 is old and the estimated start is
        // used.
        if ((h > 0 && !hasThrough) || (hasThrough && through < h)) base = h;
        else if (rec)
            base = rec->providerStart;
        // A waiting session with no usable base gets no time; it does not fall through to the
        // sources below.
        if (!base || *base < s.startedAt || *base > now) return std::nullopt;
        return AgentTurnTime{now - *base, Style::waiting, std::nullopt};
    }
    if (const auto& pt = s.providerTurn) {
        const Time turnsThrough = rec ? rec->previousTurnThroughMS : Time{};
        // The provider may still show the previous turn after new work has begun, so its start
        // must lie beyond the last one closed. The comparison is in milliseconds, as two turns can
        // share a second.
        const bool fresh = turnsThrough ? *turnsThrough < pt->started_at_ms : pt->started_at_ms > 0;
        const std::int64_t start = pt->started_at_ms / 1000;
        // A turn that began before the newest prompt belongs to an earlier one. The start is cut
        // to whole seconds, so 460900 ms still matches a prompt at 460.
        if (fresh && start >= h && start >= s.startedAt && start <= now) {
            const bool newPrompt = hasThrough ? through < start : pt->started_at_ms > 999;
            if (busy && !pt->ended_at_ms && newPrompt)
                return AgentTurnTime{now - start, Style::working, pt->tokens};
            // Subtracting before dividing keeps the fraction: 460900 to 520100 ms is 59 seconds,
            // where dividing each first would give 60.
            if (doneOrReady && pt->ended_at_ms && *pt->ended_at_ms >= pt->started_at_ms &&
                *pt->ended_at_ms / 1000 <= now)
                return AgentTurnTime{(*pt->ended_at_ms - pt->started_at_ms) / 1000, Style::finished,
                                     pt->tokens};
        }
    }
    // Without a usable provider turn, the time runs from the prompt, under the same rule that it
    // must be newer than the last one answered.
    if ((hasThrough ? through < h : h >= 1) && s.startedAt <= h && h <= now) {
        if (busy) return AgentTurnTime{now - h, Style::working, std::nullopt};
        if (doneOrReady) {
            Time end;
            const Time work =
                rec && rec->completedWorkAt ? rec->completedWorkAt : newestTurn(s, "assistant");
            // The later of finished work and native reply wins: prompt 100, work 160 and reply 170
            // give 70 seconds. Times before the prompt or after now are ignored, and the session's
            // end serves only if neither is left.
            for (const Time v : {work, rec ? rec->nativeReplyAt : Time{}})
                if (v && h <= *v && *v <= now) end = std::max(end.value_or(*v), *v);
            if (!end) end = s.endedAt;
            if (end && h <= *end && *end <= now)
                return AgentTurnTime{*end - h, Style::finished, std::nullopt};
        }
    }
    if (busy) {
        // The estimated start comes before the reported figure because its result keeps growing
        // with now between reports.
        if (rec && rec->providerStart && *rec->providerStart <= now)
            return AgentTurnTime{now - *rec->providerStart, Style::working, std::nullopt};
        if (reported) return AgentTurnTime{*reported, Style::working, std::nullopt};
        return std::nullopt;
    }
    if (doneOrReady) {
        const Time seconds = reported ? reported : rec ? rec->providerDuration : Time{};
        if (seconds) return AgentTurnTime{*seconds, Style::finished, std::nullopt};
    }
    return std::nullopt;
}

// Divisions round down, so 3599 seconds is "59m" and 86399 is "23h".
std::string compactAge(std::int64_t seconds) {
    if (seconds < 60) return "<1m";
    if (seconds < 3600) return std::to_string(seconds / 60) + "m";
    if (seconds < 86400) return std::to_string(seconds / 3600) + "h";
    return std::to_string(seconds / 86400) + "d";
}

std::string compactTokens(std::uint64_t tokens) {
    // One to three significant digits, as the locale's compact notation writes them.
    static constexpr const char* units[] = {"", "k", "m", "b", "t"};
    double value = static_cast<double>(tokens);
    std::size_t unit = 0;
    // The limit is 999.5 and not 1000 so that rounding cannot print "1000k": 999600 tokens move on
    // to 0.9996 and come out as "1m tok". The last unit has no successor and simply grows.
    while (value >= 999.5 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(tokens));
    else {
        // These limits sit just below 10 and 100 for the same reason. 12345 tokens become 12.345,
        // take one decimal and read "12.3k tok".
        const int decimals = value < 9.995 ? 2 : value < 99.95 ? 1 : 0;
        // Rounding by hand sends halves up: 1.125 gives 1.13, where printf alone may print 1.12.
        std::snprintf(text, sizeof text, "%.*f", decimals, std::round(value * std::pow(10, decimals)) / std::pow(10, decimals));
        std::string trimmedText = text;
        // Zeros are stripped only after a decimal point; otherwise "120" would shrink to "12".
        if (trimmedText.find('.') != std::string::npos) {
            while (trimmedText.back() == '0') trimmedText.pop_back();
            if (trimmedText.back() == '.') trimmedText.pop_back();
        }
        return trimmedText + units[unit] + " tok";
    }
    return std::string(text) + " tok";
}

std::string AgentTurnTime::label() const {
    const std::string age = compactAge(seconds);
    switch (style) {
        case Style::working: return age;
        case Style::waiting: return "Since prompt " + age;
        case Style::finished:
            return tokens ? compactTokens(*tokens) + " in " + age : "Worked for " + age;
    }
    return age;
}

// A finished turn avoids label() here, since that would show the short token count just before the
// full one added below. The full count is grouped by the default locale.
std::string AgentTurnTime::helpText() const {
    std::string text = "Time spent on the last submitted prompt \u00b7 ";
    text += style == Style::finished ? "Worked for " + compactAge(seconds) : label();
    if (tokens)
        text += " \u00b7 " + QLocale().toString(static_cast<qulonglong>(*tokens)).toStdString() +
                " input and output tokens for this turn";
    return text;
}

}  // namespace quorlex::store
