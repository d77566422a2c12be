#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"

#include <algorithm>
#include <chrono>

#include "store/QuorAppStore.hpp"
#include "store/board/BoardChannelHint.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {

BoardStore::BoardStore(QuorAppStore& store, std::optional<std::string> metricsDirectory, QObject* parent)
    : QObject(parent), store_(store) {
    const auto boardSignal = [this] { emit boardChanged(); };
    filter_.bind(boardSignal);
    selectedThreadId_.bind(boardSignal);
    inspectedThread_.bind(boardSignal);
    threadReadError_.bind(boardSignal);
    boardTaskToClaim_.bind(boardSignal);
    // Every write of the catalog raises the palette's revision, so a palette built on it is stale.
    storedBoardCatalog_.bind(boardSignal, [this](const BoardCatalog&) {
        store_.palette().paletteBoardRevision_ = store_.palette().paletteBoardRevision_.get() + 1;
    });
    boardTaskStates_.changed = boardSignal;
    loadingHistory_.bind([this] { emit boardHistoryChanged(); });
    historyError_.bind([this] { emit boardHistoryChanged(); });
    boardActivity_.bind([this] { emit store_.bannersChanged(); });
    taskMetrics_.changed = [this] { emit boardMetricsChanged(); };
    activityMetrics_.changed = [this] { emit boardMetricsChanged(); };
    if (metricsDirectory) metricsDisk_ = std::make_unique<BoardMetricsDisk>(*metricsDirectory);
    project_.bind([this] { emit store_.paletteChanged(); });
    searchText_.bind([this] { emit store_.paletteChanged(); });
    selectedChannel_.bind([this] { emit store_.paletteChanged(); });
    ownerBoardQuestions_ =
        std::make_unique<OwnerBoardQuestions>(BoardQuestionClient::forHome(client::homeFolder(store_.environment())));
    QObject::connect(ownerBoardQuestions_.get(), &OwnerBoardQuestions::changed, this, &BoardStore::boardChanged);
    QObject::connect(this, &BoardStore::boardChanged, this, &BoardStore::changed);
    QObject::connect(&store_, &QuorAppStore::snapshotChanged, this, [this] {
        claimsStale_ = true;
        emit changed();
    });
    QObject::connect(&store_, &QuorAppStore::paletteChanged, this, &BoardStore::changed);
    QObject::connect(&store_, &QuorAppStore::bannersChanged, this, &BoardStore::changed);
    QObject::connect(this, &BoardStore::boardMetricsChanged, this, &BoardStore::metricsChanged);
    followStore();
}

BoardStore::~BoardStore() = default;

// What the board keeps follows the store's connection, snapshot and section.
void BoardStore::followStore() {
    QObject::connect(&store_.events(), &StoreEvents::connectionSwitching, this, [this] {
        resetBoardHistory({});
        forgetConnection();
    });
    QObject::connect(&store_.events(), &StoreEvents::connectionLost, this, [this] {
        boardActivity_ = std::nullopt;
        followScope(boardInsightScope());
    });
    // The connection alone (live or not, another client) makes another scope, snapshot or not.
    QObject::connect(&store_, &QuorAppStore::connectionChanged, this, [this] { followScope(boardInsightScope()); });
    QObject::connect(&store_.events(), &StoreEvents::snapshotDeriving, this, [this] { catalogNeedsSnapshot_ = true; });
    QObject::connect(&store_.events(), &StoreEvents::snapshotApplied, this, [this] {
        const auto scope = boardInsightScope();
        taskMetrics_.reset(scope);
        activityMetrics_.reset(scope);
        followScope(scope);
        // Channels subscribed meanwhile, or a board connected while it is shown.
        refreshBoardHistory();
    });
    QObject::connect(&store_.events(), &StoreEvents::sectionChanged, this, &BoardStore::followSection);
    QObject::connect(&store_.events(), &StoreEvents::workspaceChosen, this, [this](AppSection section) {
        if (section == AppSection::board) openArchive();
    });
    QObject::connect(&store_.events(), &StoreEvents::paletteActionChosen, this, &BoardStore::carryOutPaletteAction);
    QObject::connect(&store_.events(), &StoreEvents::mentionReplied, this,
                     [this](const std::string& id, const std::string& text) { replyToMention(id, text); });
    store_.boardChannel_ = [this] {
        return boardChannelHint(selectedChannel_, project(), store_.snapshot().board.subscribedChannels);
    };
}

// Another board starts its timeline with every day folded, at once; the first scope seen is no
// change. The views' searches and figures follow the new scope too.
void BoardStore::followScope(const BoardInsightScope& scope) {
    const bool changedScope = shownScope_ && *shownScope_ != scope;
    shownScope_ = scope;
    if (!changedScope) return;
    dayCollapseDefault_ = true;
    flippedDays_.clear();
    emit changed();
}

// What belonged to the previous workspace: its activity, the task being claimed with its
// sheet, and the channel and thread that were open.
void BoardStore::forgetConnection() {
    boardActivity_ = std::nullopt;
    boardTaskToClaim_ = std::nullopt;
    if (store_.palette().activeSheet() == std::optional<std::string>("claimBoardTask")) store_.palette().setActiveSheet(std::nullopt);
    selectedChannel_ = std::nullopt;
    inspectedThread_ = std::nullopt;
    selectedThreadId_ = std::nullopt;
}

void BoardStore::followSection(AppSection previous, AppSection now) {
    if (now == AppSection::board) {
        if (catalogNeedsSnapshot_) reconcileBoardState();
        refreshBoardHistory();
        return;
    }
    if (previous == AppSection::board && loadingHistory_.get()) {
        std::set<std::string> loaded;
        for (const auto& [channel, history] : boardHistory_) loaded.insert(channel);
        resetBoardHistory(loaded);
    }
}

// Every opening of the archive starts on Projects, with no project, search or record, and its
// days folded: the folds last as long as one opening of the archive.
void BoardStore::openArchive() {
    if (filter_.get() != BoardFeedFilter::projects) setFilter(BoardFeedFilter::projects);
    dayCollapseDefault_ = true;
    flippedDays_.clear();
    project_ = std::nullopt;
    searchText_ = std::string();
    if (selectedThreadId_.get() || inspectedThread_.get()) closeRecord();
}

SlicePtr<BoardStore> makeBoardSlice(QuorAppStore& store, const StoreOptions& options) {
    return SlicePtr<BoardStore>(new BoardStore(store, options.metricsDirectory));
}

void SliceDelete::operator()(BoardStore* slice) const { delete slice; }

namespace {

// What a shown claim is made of: the task views and, per session, its phase and account.
bool sameClaims(const BoardTaskClaims& a, const BoardTaskClaims& b) {
    if (a.tasks != b.tasks || a.assignments.size() != b.assignments.size()) return false;
    return std::equal(a.assignments.begin(), a.assignments.end(), b.assignments.begin(),
                      [](const auto& x, const auto& y) {
                          return x.first == y.first && x.second.phase == y.second.phase &&
                                 x.second.identity == y.second.identity;
                      });
}

}  // namespace

void BoardStore::readClaims() const {
    auto next = BoardTaskClaims::of(store_.snapshot());
    if (!claims_ || !sameClaims(*claims_, next)) ++claimsRevision_;
    claims_ = std::move(next);
    claimsStale_ = false;
}

const BoardTaskClaims& BoardStore::taskClaims() const {
    if (!claims_ || claimsStale_) readClaims();
    return *claims_;
}

std::uint64_t BoardStore::claimsRevision() const {
    taskClaims();
    deviceLabels();
    return claimsRevision_;
}

const BoardSnapshot& BoardStore::board() const { return store_.snapshot().board; }
bool BoardStore::connected() const { return board().connected; }

const DeviceLabelDirectory& BoardStore::deviceLabels() const {
    const auto& preferences = store_.deviceLabelPreferences_;
    const auto& devices = store_.snapshot().devices;
    const bool streamSteer = store_.devices().isStreamSteerScope();
    // Compared in place: the tiles ask once each.
    const auto same = [&](const LabelInputs& was) {
        return was.devices == devices && was.overrides == preferences.overrides &&
               was.registeredNames == preferences.registeredNames && was.streamSteer == streamSteer;
    };
    if (!deviceLabels_ || !same(deviceLabels_->first)) {
        LabelInputs inputs{devices, preferences.overrides, preferences.registeredNames, streamSteer};
        DeviceLabelDirectory directory(devices, preferences, streamSteer);
        deviceLabels_.emplace(std::move(inputs), std::move(directory));
        // The tiles name the devices: they are made again.
        ++claimsRevision_;
    }
    return deviceLabels_->second;
}

const BoardCatalog& BoardStore::catalog() const {
    // The catalog is brought up to the snapshot when it is read.
    if (catalogNeedsSnapshot_) const_cast<BoardStore*>(this)->reconcileBoardState();
    return storedBoardCatalog_;
}

std::shared_ptr<const std::vector<BoardEntry>> BoardStore::sharedEntries() const {
    const std::uint64_t revision = catalogRevision();
    if (!sharedEntries_ || sharedRevision_ != revision) {
        sharedEntries_ = std::make_shared<const std::vector<BoardEntry>>(catalog().entries);
        sharedRevision_ = revision;
    }
    return sharedEntries_;
}

std::uint64_t BoardStore::catalogRevision() const {
    catalog();
    return store_.palette().paletteBoardRevision();
}

BoardInsightScope BoardStore::insightScope() const { return boardInsightScope(); }
std::shared_ptr<client::QuorRadozuClient> BoardStore::client() const { return store_.client(); }

const BoardTaskStates& BoardStore::taskStates() const { return boardTaskStates_; }

void BoardStore::observeManagedAttempt(const std::optional<BoardManagedAttempt>& record, const BoardEntry& entry,
                                       const BoardInsightScope& scope, std::int64_t now) {
    boardTaskStates_.observe(record, entry, scope, now);
}

BoardFeedFilter BoardStore::filter() const { return filter_; }

// A new filter starts without picked states; the days keep their folds, which only another
// board or another opening of the archive sets back.
void BoardStore::setFilter(BoardFeedFilter filter) {
    if (filter == filter_.get()) return;
    selectedStates_.clear();
    usesLegacyState_ = true;
    filter_ = filter;
}

const std::string& BoardStore::searchText() const { return searchText_; }
void BoardStore::setSearchText(std::string text) { searchText_ = std::move(text); }
const std::optional<std::string>& BoardStore::project() const { return project_; }
void BoardStore::setProject(std::optional<std::string> project) { project_ = std::move(project); }

void BoardStore::placeChosenRecord(BoardFeedFilter filter, std::optional<std::string> project) {
    // As any change of filter: states picked under the last one could hide the chosen record.
    setFilter(filter);
    project_ = std::move(project);
    searchText_ = std::string();
}

void BoardStore::selectStates(std::set<std::string> states) {
    usesLegacyState_ = false;
    selectedStates_ = std::move(states);
    emit changed();
}

void BoardStore::toggleDay(const std::string& dayID, bool allFolded, std::optional<bool> shownFolded) {
    if (dayID.empty()) {
        dayCollapseDefault_ = !allFolded;
        flippedDays_.clear();
    } else {
        // A day held open by the record shown in it folds with one click: what counts is how
        // it is shown, not only what its flip says.
        const bool folded = shownFolded.value_or(dayCollapseDefault_ != flippedDays_.contains(dayID));
        if (folded == dayCollapseDefault_) flippedDays_.insert(dayID);
        else flippedDays_.erase(dayID);
    }
    emit changed();
}

const std::optional<std::string>& BoardStore::selectedRecordID() const { return selectedThreadId_; }

const BoardEntry* BoardStore::selectedEntry() const {
    const auto& id = selectedRecordID();
    return id ? catalog().find(*id) : nullptr;
}

const BoardThreadReadResult* BoardStore::selectedThread() const {
    const auto& thread = inspectedThread_.get();
    const auto& id = selectedRecordID();
    if (!thread || !id || thread->root.id != *id) return nullptr;
    // A root that names its channel belongs to the record of that channel only.
    if (const auto& channel = thread->root.channel) {
        const BoardEntry* entry = selectedEntry();
        if (!entry || entry->channel != *channel) return nullptr;
    }
    return &*thread;
}

const std::optional<std::string>& BoardStore::threadReadError() const { return threadReadError_; }

std::optional<BoardEntry> BoardStore::observedEntry() const {
    const BoardEntry* entry = selectedEntry();
    if (!entry) return std::nullopt;
    const auto scope = boardInsightScope();
    return boardTaskStates_.reading(*entry, scope, ownerQuestionsAvailable(scope),
                                    static_cast<std::int64_t>(metricsClock_()));
}

bool BoardStore::ownerQuestionsAvailable(const std::optional<BoardInsightScope>& scope) const {
    if (!ownerBoardQuestions_->available()) return false;
    const auto& asked = ownerBoardQuestions_->scope();
    return asked ? scope && asked->source == *scope : !scope;
}

// Every opening reads the thread again, also of the record already shown.
void BoardStore::openRecord(const std::string& id) { startBoardThreadRead(id); }

void BoardStore::retryThread() {
    if (const auto& id = selectedRecordID()) startBoardThreadRead(*id);
}

void BoardStore::refreshArchive() {
    // Runs on by itself and counts itself as a job of the store.
    store_.refreshSnapshot(false);
}

void BoardStore::postStatus(std::string text) {
    store_.banners().postStatus(std::move(text), std::chrono::milliseconds(2800));
}

const Json* BoardStore::measurementRow(const std::string& id, const std::string& channel) const {
    const auto& cache = taskMetrics_;
    if (!cache.value || !(cache.value->scope == boardInsightScope())) return nullptr;
    const auto found = cache.value->records.find(BoardMetricKey{id, channel});
    return found == cache.value->records.end() ? nullptr : &found->second.row;
}

std::uint64_t BoardStore::metricsRevision() const { return taskMetrics_.revision; }
BoardMetricPhase BoardStore::metricsPhase() const { return taskMetrics_.phase; }
BoardMetricPhase BoardStore::activityPhase() const { return activityMetrics_.phase; }

const BoardUsageReply* BoardStore::usage() const {
    const auto& cache = activityMetrics_;
    if (!cache.value || cache.scope != boardInsightScope()) return nullptr;
    return &*cache.value;
}

// A forced refresh (the status line's Retry) always includes the usage.
void BoardStore::refreshMetrics(bool force) {
    const auto f = filter();
    refreshBoardMetrics(boardInsightScope(),
                               force || f == BoardFeedFilter::timeline || f == BoardFeedFilter::completed,
                               force);
}

const std::optional<std::string>& BoardStore::taskToClaim() const { return boardTaskToClaim_; }
bool BoardStore::claimRunning() const { return boardActivity_.get().has_value(); }
const std::optional<std::string>& BoardStore::errorMessage() const { return store_.banners().errorBannerMessage(); }
bool BoardStore::remoteConnection() const { return store_.connection().isRemote(); }

QCoro::Task<bool> BoardStore::claim(std::string id, std::string folder) {
    // The session works under the project the board shows for the task, so the task finds it.
    const BoardEntry* entry = catalog().find(id);
    std::optional<std::string> project = entry ? std::optional(entry->project) : std::nullopt;
    return claimAndRouteTask(std::move(id), std::move(project), std::move(folder), true);
}

QCoro::Task<bool> BoardStore::connect(BoardConnectParams params) {
    return connectBoard(std::move(params));
}

}  // namespace quorlex::store
