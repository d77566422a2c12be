/*
 * Holds one connection's saved presentation, kept in the settings, and its composer drafts, kept
 * in a private JSON file. The constructor reads both; setters change memory, mark their half dirty
 * and start a shared single-shot timer, and flush() writes what is dirty. Scroll and history
 * places live in maps of their own and join the presentation only when it is written, so moving
 * them emits no presentationChanged. Drafts share one flat map whose key prefixes separate the
 * text of a new session, of a session id and of a single run.
 */
#include "store/SessionWorkspaceRestoration.hpp"

#include <QDebug>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "sys/private_files.hpp"

namespace quorlex::store {

namespace {

constexpr int saveDelayMs = 200;

// Both ends are excluded, and NaN fails as well because its comparisons are false.
bool validFraction(double f) {
    return f > 0 && f < 1;
}

OrderedJson instanceJson(const SessionWorkspaceRestoration::SessionInstance& i) {
    ObjectWriter out;
    out.put("device", i.device).put("id", i.id).put("startedAt", i.startedAt);
    out.putOptional("legacyPID", i.legacyPID);
    return out.take();
}

SessionWorkspaceRestoration::SessionInstance instanceFrom(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("device"), in.required<std::string>("id"),
            in.required<std::int64_t>("startedAt"), in.optional<std::int64_t>("legacyPID")};
}

OrderedJson presentationJson(const SessionWorkspaceRestoration::Presentation& p) {
    ObjectWriter out;
    out.put("terminalMode", p.terminalMode).put("split", p.split).putOptional("right", p.right);
    OrderedJson scroll = OrderedJson::object();
    for (const auto& [id, bookmark] : p.scroll) scroll[id] = bookmark.toJson();
    out.putJson("scroll", std::move(scroll));
    OrderedJson history = OrderedJson::object();
    for (const auto& [id, bookmark] : p.history) history[id] = bookmark.toJsonValue();
    out.putJson("history", std::move(history));
    if (p.promptHeights) {
        // JSON object keys must be strings and these keys are structs, so the map is written as a
        // flat list: instance, height, instance, height. An empty height object keeps an entry
        // that has no fraction.
        OrderedJson flat = OrderedJson::array();
        for (const auto& [instance, fraction] : *p.promptHeights) {
            flat.push_back(instanceJson(instance));
            OrderedJson height = OrderedJson::object();
            if (fraction) height["fraction"] = *fraction;
            flat.push_back(std::move(height));
        }
        out.putJson("promptHeights", std::move(flat));
    }
    if (p.navigation) out.putJson("navigation", p.navigation->toJson());
    if (p.selectedConversation)
        out.putJson("selectedConversation", p.selectedConversation->toJson());
    return out.take();
}

SessionWorkspaceRestoration::Presentation presentationFrom(const Json& value) {
    ObjectReader in(value);
    SessionWorkspaceRestoration::Presentation p;
    p.terminalMode = in.required<std::string>("terminalMode");
    p.split = in.required<bool>("split");
    p.right = in.optional<std::string>("right");
    const Json* scroll = in.get("scroll");
    const Json* history = in.get("history");
    // Both objects are required even when they hold nothing. The throw reaches readPresentation(),
    // which then starts from an empty presentation.
    if (!scroll || !scroll->is_object() || !history || !history->is_object())
        throw DecodeError("scroll and history must be objects");
    for (const auto& [id, bookmark] : scroll->items())
        p.scroll[id] = TerminalScrollBookmark::fromJson(bookmark);
    for (const auto& [id, value] : history->items()) {
        auto bookmark = TranscriptBookmark::fromJsonValue(value);
        if (!bookmark) throw DecodeError("unreadable history bookmark");
        p.history[id] = *bookmark;
    }
    if (const Json* heights = in.get("promptHeights")) {
        // An odd count would make the loop below read past the end for the last instance's height.
        if (!heights->is_array() || heights->size() % 2 != 0)
            throw DecodeError("promptHeights must pair instances with heights");
        p.promptHeights.emplace();
        for (std::size_t i = 0; i < heights->size(); i += 2) {
            ObjectReader height((*heights)[i + 1]);
            (*p.promptHeights)[instanceFrom((*heights)[i])] = height.optional<double>("fraction");
        }
    }
    // An unreadable bookmark makes the whole presentation unreadable.
    if (const Json* selected = in.get("selectedConversation"); selected && !selected->is_null())
        p.selectedConversation = HandoffBookmark::fromJson(*selected);
    // An unreadable history is dropped alone; the rest of the presentation stands.
    if (const Json* navigation = in.get("navigation")) {
        try {
            // The assignment happens only once fromJson() has returned, so a throw leaves
            // navigation unset.
            p.navigation = SessionNavigationState::fromJson(*navigation);
        } catch (const std::exception&) {
        }
    }
    return p;
}

template <class Value>
std::optional<Value> placeOf(const std::map<std::string, Value>& places, const std::string& id) {
    const auto it = places.find(id);
    if (it == places.end()) return std::nullopt;
    return it->second;
}

// Stores a session's place, or forgets it for none; false when nothing changed.
template <class Value>
bool putPlace(std::map<std::string, Value>& places, std::optional<Value> place,
              const std::string& id) {
    // Forgetting a place that was never stored compares none with none and counts as no change, so
    // callers schedule no save for it.
    if (place == placeOf(places, id)) return false;
    if (place)
        places[id] = std::move(*place);
    else
        places.erase(id);
    return true;
}

std::string randomHex() {
    return QString::number(QRandomGenerator::global()->generate64(), 16).toStdString();
}

}  // namespace

SessionWorkspaceRestoration::SessionInstance SessionWorkspaceRestoration::SessionInstance::of(
    const SessionSnapshot& s) {
    SessionInstance out{s.deviceId, s.id, s.startedAt, std::nullopt};
    // A start time below 1 cannot tell two runs of one id apart, so a process id joins the
    // identity, the holder's if there is one.
    if (s.startedAt < 1) out.legacyPID = s.holderPid ? s.holderPid : s.pid;
    return out;
}

SessionWorkspaceRestoration::SessionWorkspaceRestoration(const WorkspaceConnection& connection,
                                                         const std::string& socketPath,
                                                         QSettings* defaults,
                                                         std::optional<std::string> draftDirectory)
    : defaults_(defaults) {
    // Without a scope neither the key nor the file is set: nothing is read or written, and the
    // state lives in memory only.
    if (const auto scope = preferencesScope(connection, socketPath)) {
        key_ = "SessionPresentation." + *scope;
        if (draftDirectory)
            file_ = (std::filesystem::path(*draftDirectory) / (*scope + ".json")).string();
    }
    pendingSave_.setSingleShot(true);
    pendingSave_.setInterval(saveDelayMs);
    connect(&pendingSave_, &QTimer::timeout, this, [this] { flush(); });
    // Loading fills the members directly instead of going through the setters, so it marks nothing
    // dirty and starts no save.
    readPresentation();
    readDrafts();
}

void SessionWorkspaceRestoration::readPresentation() {
    if (!key_ || !defaults_) return;
    const QVariant stored = defaults_->value(QString::fromStdString(*key_));
    if (stored.typeId() != QMetaType::QByteArray) return;
    try {
        const QByteArray bytes = stored.toByteArray();
        presentation_ = presentationFrom(Json::parse(bytes.begin(), bytes.end()));
    } catch (const std::exception&) {
        presentation_ = {};
    }
    // From here on these two maps are the current places; the copies inside presentation_ stay as
    // they were loaded or last set.
    scroll_ = presentation_.scroll;
    history_ = presentation_.history;
}

void SessionWorkspaceRestoration::readDrafts() {
    if (!file_) return;
    std::string bytes;
    quor_sys::PrivateReadOptions options;
    options.max_bytes = 16 * 1024 * 1024;
    // A set result means the read failed, as for a first start without a file, and the drafts stay
    // empty.
    if (quor_sys::read_private_file(*file_, bytes, options)) return;
    try {
        drafts_ = decodeValue<std::map<std::string, std::string>>(Json::parse(bytes));
    } catch (const std::exception&) {
        drafts_.clear();
    }
}

// Scroll and history inside `next` do not reach the settings, since writePresentation() replaces
// them with scroll_ and history_. Places are changed through their own setters.
void SessionWorkspaceRestoration::setPresentation(Presentation next) {
    // An equal presentation emits nothing, so a listener that sets the same value again does not
    // start a loop.
    if (next == presentation_) return;
    presentation_ = std::move(next);
    // Marked before the signal, so a listener that calls flush() gets the new state written.
    presentationDirty_ = true;
    emit presentationChanged();
    scheduleSave();
}

std::optional<TerminalScrollBookmark> SessionWorkspaceRestoration::scrollBookmark(
    const std::string& sessionId) const {
    return placeOf(scroll_, sessionId);
}

void SessionWorkspaceRestoration::setScrollBookmark(std::optional<TerminalScrollBookmark> bookmark,
                                                    const std::string& sessionId) {
    if (!putPlace(scroll_, std::move(bookmark), sessionId)) return;
    presentationDirty_ = true;
    scheduleSave();
}

std::optional<TranscriptBookmark> SessionWorkspaceRestoration::historyBookmark(
    const std::string& sessionId) const {
    return placeOf(history_, sessionId);
}

void SessionWorkspaceRestoration::setHistoryBookmark(std::optional<TranscriptBookmark> bookmark,
                                                     const std::string& sessionId) {
    if (!putPlace(history_, std::move(bookmark), sessionId)) return;
    presentationDirty_ = true;
    scheduleSave();
}

std::optional<double> SessionWorkspaceRestoration::promptHeight(
    const SessionInstance& instance) const {
    if (!presentation_.promptHeights) return std::nullopt;
    const auto it = presentation_.promptHeights->find(instance);
    // Decoding accepts any number as a fraction, so the range is checked here again: a stored 1.0
    // reads as no height.
    if (it == presentation_.promptHeights->end() || !it->second || !validFraction(*it->second))
        return std::nullopt;
    return it->second;
}

void SessionWorkspaceRestoration::setPromptHeight(std::optional<double> fraction,
                                                  const SessionInstance& instance) {
    if (fraction && !validFraction(*fraction)) return;
    Presentation next = presentation_;
    auto& heights = next.promptHeights.emplace(
        presentation_.promptHeights.value_or(std::map<SessionInstance, std::optional<double>>{}));
    const auto it = heights.find(instance);
    // An entry without a fraction differs from a missing entry: setting none for an unknown
    // instance still stores it.
    if (it != heights.end() && it->second == fraction) return;
    heights[instance] = fraction;
    setPresentation(std::move(next));
}

// ---- Drafts ------------------------------------------------------------------------------

std::optional<std::string> SessionWorkspaceRestoration::draftKey(const SessionSnapshot& s) {
    // With no device or no usable start time a run cannot be named, and callers fall back to the
    // text kept under the session id.
    if (s.deviceId.empty() || s.startedAt < 1) return std::nullopt;
    // The length in front keeps the key unambiguous when a device id contains a slash. Device
    // "mac", start 1700 and id "s1" give "instance/3/mac/1700/s1".
    return "instance/" + std::to_string(s.deviceId.size()) + "/" + s.deviceId + "/" +
           std::to_string(s.startedAt) + "/" + s.id;
}

std::string SessionWorkspaceRestoration::draft(const std::optional<std::string>& sessionId) const {
    const auto it = drafts_.find(sessionId ? "session/" + *sessionId : "new");
    return it == drafts_.end() ? std::string() : it->second;
}

std::optional<std::string> SessionWorkspaceRestoration::draftForInstance(
    const SessionSnapshot& session) const {
    const auto key = draftKey(session);
    if (!key) return std::nullopt;
    const auto it = drafts_.find(*key);
    if (it == drafts_.end()) return std::nullopt;
    return it->second;
}

bool SessionWorkspaceRestoration::hasDraft(const std::string& sessionId) const {
    // A latest/ entry says that the session's text was written for one particular run, so it is
    // not offered as the session's own.
    if (drafts_.contains("latest/" + sessionId)) return false;
    return !draft(sessionId).empty();
}

// A run's own draft comes first. Text under the session id is used only while it is bound to no
// run, so a new run with a reused id starts blank instead of showing another run's words.
std::string SessionWorkspaceRestoration::draftFor(const SessionSnapshot* session) const {
    if (!session) return draft(std::nullopt);
    if (!draftKey(*session)) return draft(session->id);
    if (auto text = draftForInstance(*session)) return *text;
    return hasDraft(session->id) ? draft(session->id) : std::string();
}

void SessionWorkspaceRestoration::putDraft(const std::string& key,
                                           const std::optional<std::string>& value) {
    if (value)
        drafts_[key] = *value;
    else
        drafts_.erase(key);
}

void SessionWorkspaceRestoration::markDraftsDirty() {
    draftDirty_ = true;
    emit draftsChanged();
    scheduleSave();
}

void SessionWorkspaceRestoration::replaceDraft(const std::string& text,
                                               const std::optional<std::string>& sessionId) {
    // A missing draft reads as empty text, so clearing one that does not exist is no change.
    if (draft(sessionId) == text) return;
    const std::string key = sessionId ? "session/" + *sessionId : "new";
    putDraft(key, text.empty() ? std::nullopt : std::optional(text));
    // Text set by id alone belongs to no run. Dropping the binding lets hasDraft() report it
    // again.
    if (sessionId) drafts_.erase("latest/" + *sessionId);
    markDraftsDirty();
}

// A run's text goes under its instance key and is mirrored under session/, while latest/ holds the
// instance key of the run that wrote the mirror. Typing "hi" in a run of s1 sets the instance
// entry and session/s1 to "hi" and points latest/s1 at that run.
void SessionWorkspaceRestoration::setDraft(const std::string& text,
                                           const SessionSnapshot* session) {
    if (!session) return replaceDraft(text, std::nullopt);
    const auto instanceKey = draftKey(*session);
    if (!instanceKey) return replaceDraft(text, session->id);
    const std::string latest = "latest/" + session->id;
    const std::string perSession = "session/" + session->id;
    const std::optional<std::string> value = text.empty() ? std::nullopt : std::optional(text);
    const auto entry = [&](const std::string& key) -> std::optional<std::string> {
        const auto it = drafts_.find(key);
        return it == drafts_.end() ? std::nullopt : std::optional(it->second);
    };
    // Equal text alone is not enough to stop here: latest/ may name another run, and then the
    // binding has to move to this one.
    if (entry(*instanceKey) == value && entry(latest) == instanceKey && entry(perSession) == value)
        return;
    putDraft(*instanceKey, value);
    const auto bound = entry(latest);
    // The mirror belongs to another run, so clearing this run's draft removes only its own entry.
    // Going on would wipe the other run's text from session/ and lose its binding.
    if (!value && bound && *bound != *instanceKey) return markDraftsDirty();
    putDraft(perSession, value);
    putDraft(latest, value ? instanceKey : std::nullopt);
    markDraftsDirty();
}

// ---- Saving ------------------------------------------------------------------------------

void SessionWorkspaceRestoration::scheduleSave() {
    // A running timer is not restarted, so steady typing cannot push the save back for ever; later
    // changes join the write already due.
    if (!key_ || pendingSave_.isActive()) return;
    pendingSave_.start();
}

void SessionWorkspaceRestoration::writePresentation() {
    Presentation saved = presentation_;
    saved.scroll = scroll_;
    saved.history = history_;
    // Runs without a start time are told apart by a process id, which the system may give to
    // another process later, so their heights last in memory but are not saved.
    if (saved.promptHeights)
        std::erase_if(*saved.promptHeights, [](const auto& e) { return e.first.startedAt <= 0; });
    const std::string bytes = presentationJson(saved).dump();
    // Both pointers are used unchecked here; flush() tests the key and the settings before it
    // calls.
    defaults_->setValue(QString::fromStdString(*key_), QByteArray::fromStdString(bytes));
}

// The code of the step that failed, or none.
std::optional<int> SessionWorkspaceRestoration::writeDraftsFile() const {
    const std::filesystem::path file(*file_);
    // With no drafts left the file is removed instead of written empty. A file that is already
    // gone gives no error code, so this can be repeated.
    if (drafts_.empty()) {
        std::error_code error;
        std::filesystem::remove(file, error);
        return error ? std::optional(error.value()) : std::nullopt;
    }
    quor_sys::PrivateDirOptions dir;
    dir.narrow = quor_sys::PrivateDirOptions::Narrow::unless_private;
    // The directory must exist before the file can be written, and a failure here ends the save
    // with its code.
    if (const auto failed = quor_sys::make_private_dir(file.parent_path().string(), dir))
        return failed->code;
    OrderedJson object = OrderedJson::object();
    for (const auto& [key, text] : drafts_) object[key] = text;
    if (const auto failed = quor_sys::write_private_file(*file_, object.dump(), randomHex()))
        return failed->code;
    return std::nullopt;
}

bool SessionWorkspaceRestoration::writeDrafts() {
    // On failure draftDirty_ stays set, so the next flush() tries again; no timer is started here
    // for it.
    if (const auto code = writeDraftsFile()) {
        qWarning("QUOR could not save the local composer drafts (%ld).", static_cast<long>(*code));
        return false;
    }
    draftDirty_ = false;
    return true;
}

bool SessionWorkspaceRestoration::flush() {
    // A direct call takes the place of the waiting save, and a change made after it can start the
    // timer afresh.
    pendingSave_.stop();
    if (presentationDirty_ && key_) {
        if (defaults_) writePresentation();
        presentationDirty_ = false;
    }
    // Only a failed draft write gives false. The settings write has no result to report, and
    // without a draft file there is nothing to fail.
    if (!draftDirty_ || !file_) return true;
    return writeDrafts();
}

}  // namespace quorlex::store
