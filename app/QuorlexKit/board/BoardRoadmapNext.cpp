/*
 * Keeps a short list of next work in step with a roadmap that is read again and again.
 * roadmapRequest works out from the store and project whether a roadmap may be read and for what;
 * a change in that value makes refresh restart the reading loop. follow loads, stores the result
 * in receipt_ together with its request, redraws and sleeps. redraw matches the roadmap's items to
 * backlog records and rebuilds the rows only if they changed. Since the loop is a coroutine that
 * can outlast the widget, its steps after a wait depend on the cancellation token and a guarded
 * pointer.
 */
#include "board/BoardRoadmapNext.hpp"

#include <chrono>
#include <map>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "board/BoardProjectWorkCard.hpp"
#include "client/CancellableSleep.hpp"
#include "demo/DemoBoardArchive.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::board {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const std::string* label(const BoardEntry& e, const char* key) {
    const auto found = e.labels.find(key);
    return found == e.labels.end() ? nullptr : &found->second;
}

// Expects the project as a folded key, since only the subscription's side is folded here. A
// non-empty project name on the subscription takes priority over its channel; without one,
// "projects/atlas" yields "atlas" by dropping the 9 characters of the prefix, and other channels
// are passed over.
bool subscriptionNames(const std::vector<BoardChannelSubscription>& subs, const std::string& project) {
    for (const auto& sub : subs) {
        std::string named;
        if (sub.project && !sub.project->empty()) named = *sub.project;
        else if (sub.channel.rfind("projects/", 0) == 0) named = sub.channel.substr(9);
        else continue;
        if (roadmapProjectKey(named) == project) return true;
    }
    return false;
}

}  // namespace

std::string roadmapProjectKey(const std::string& project) { return foldedProject(project); }

bool isSourceRecord(const BoardEntry& entry) {
    const auto* source = label(entry, "quor_source");
    return source && (*source == "tarvell-d1-v1" || *source == "quor-d1-v1");
}

bool isRoadmapProjectArgument(const std::string& project) {
    if (project.empty() || project.front() == '-') return false;
    // Read as unsigned char so that the bytes of non-ASCII UTF-8 letters, negative where char is
    // signed, do not fall below 0x20 and count as control characters.
    for (const unsigned char c : project)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::optional<RoadmapRequest> roadmapRequest(const store::QuorAppStore& store, const BoardProjectSummary& project) {
    std::optional<store::OwnerQuestionScope> scope;
    // A preview store skips the ownership checks and leaves the scope empty, which load later
    // takes as the sign to use the demo roadmap.
    if (!store.connection().isPreview()) {
        scope = store.boardSection().ownerQuestionScope();
        if (!scope) return std::nullopt;
        const auto& questions = store.boardSection().ownerBoardQuestions();
        // The question store must be on the very scope just read; during a change of board it
        // could still be answering for the previous one.
        if (questions.scope() != scope || !questions.available() || questions.unavailable()) return std::nullopt;
    }
    if (!subscriptionNames(store.snapshot().board.subscribedChannels, project.id)) return std::nullopt;
    bool sourced = false;
    for (const auto& e : project.backlog) sourced = sourced || isSourceRecord(*e);
    // The id goes to the tool as an argument of its own: one that reads as an option is not sent.
    if (!sourced || !isRoadmapProjectArgument(project.id)) return std::nullopt;
    return RoadmapRequest{std::move(scope), project.id};
}

std::vector<BoardEntry> roadmapNextEntries(const BoardProjectSummary& project, const store::BoardRoadmap& roadmap) {
    // A roadmap for another project gives an empty list, even if some of its item ids also occur
    // in this backlog.
    if (roadmapProjectKey(roadmap.project) != project.id) return {};
    // Collects all records under an id instead of keeping one, so that duplicates can be seen. If
    // the roadmap marks a, b and c as next and two records carry b, the result is a and c, in
    // roadmap order.
    std::map<std::string, std::vector<const BoardEntry*>> byID;
    for (const auto& e : project.backlog)
        if (e->project == project.id && isSourceRecord(*e))
            if (const auto* id = label(*e, "quor_id")) byID[*id].push_back(e.get());
    std::vector<BoardEntry> out;
    for (const auto& item : roadmap.items) {
        if (!item.next) continue;
        const auto found = byID.find(item.id);
        if (found != byID.end() && found->second.size() == 1) out.push_back(*found->second.front());
    }
    return out;
}

BoardRoadmapNext::BoardRoadmapNext(store::QuorAppStore& store, BoardProjectSummary project,
                                   std::function<void(const BoardEntry&)> select, QWidget* parent)
    : QWidget(parent), store_(store), project_(std::move(project)), select_(std::move(select)) {
    setObjectName(QStringLiteral("roadmapNext"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    hide();
    // Comes last because it can reach redraw, which needs column_ to exist.
    refresh();
}

BoardRoadmapNext::~BoardRoadmapNext() {
    // Ends a loop that may be asleep or waiting for a read, since destroying the widget does not
    // by itself stop the coroutine.
    if (running_) running_->cancel();
}

void BoardRoadmapNext::refresh() {
    const auto now = roadmapRequest(store_, project_);
    // An unchanged request leaves the running loop and its timer as they are, so frequent store
    // changes do not cause extra reads. started_ lets the first call through even when the request
    // is none.
    if (started_ && now == request_) return;
    started_ = true;
    request_ = now;
    restart();
}

void BoardRoadmapNext::setProject(BoardProjectSummary project) {
    project_ = std::move(project);
    refresh();
    // Needed even when refresh restarts nothing: the request may be equal while the records behind
    // it have changed, and the roadmap already held has to be matched against the new backlog.
    redraw();
    setVisible(!shown_.empty());
}

void BoardRoadmapNext::restart() {
    if (running_) running_->cancel();
    running_.reset();
    // The old roadmap goes before the new read starts, so the redraw below clears its rows instead
    // of leaving them up during the wait.
    receipt_.reset();
    redraw();
    if (!request_) return;
    running_.emplace();
    // The returned task is not kept: a QCoro task starts running at once and goes on after its
    // handle is dropped. The token is what stops it.
    follow(*request_, running_->token());
}

// Takes the request by value, as a coroutine may still need it after the caller's copy has
// changed.
QCoro::Task<store::BoardRoadmap> BoardRoadmapNext::load(RoadmapRequest request) {
    if (!request.scope) co_return store::BoardRoadmap::fromJson(demo::detail::archiveRoadmap(request.project));
    auto reading = store_.boardSection().ownerBoardQuestions().client().roadmap(request.project);
    co_return co_await std::move(reading);
}

QCoro::Task<void> BoardRoadmapNext::follow(RoadmapRequest request, client::CancellationToken cancel) {
    QPointer<BoardRoadmapNext> self(this);
    while (!cancel.isCancelled()) {
        if (roadmapRequest(store_, project_) != request) co_return;
        // Stays empty if the read throws. The receipt is then cleared, the rows disappear, and the
        // loop tries again after the normal pause.
        std::optional<store::BoardRoadmap> roadmap;
        try {
            auto reading = load(request);
            roadmap = co_await std::move(reading);
        } catch (const std::exception&) {
        }
        // The guarded pointer is tested first because the widget may have been destroyed during
        // the wait, and the last test reads its members. The request is worked out afresh so that
        // an answer for a board or project left meanwhile is dropped.
        if (!self || cancel.isCancelled() || roadmapRequest(store_, project_) != request) co_return;
        if (roadmap) receipt_.emplace(request, std::move(*roadmap));
        else receipt_.reset();
        redraw();
        try {
            // Cancelling the token interrupts the sleep with an exception, which ends the loop
            // without touching the widget.
            co_await client::sleepFor(std::chrono::seconds(refreshSeconds), cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        if (!self) co_return;
    }
}

void BoardRoadmapNext::redraw() {
    std::vector<BoardEntry> entries;
    // Uses the roadmap only if the request stored with it is still the current one; otherwise the
    // list is empty and the section hides.
    if (receipt_ && request_ && receipt_->first == *request_) entries = roadmapNextEntries(project_, receipt_->second);
    if (drawn_ && entries == shown_) return;
    drawn_ = true;
    shown_ = std::move(entries);
    // takeAt only hands the item over, so both the widget and its layout item have to be deleted
    // here.
    while (auto* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    setVisible(!shown_.empty());
    if (shown_.empty()) return;
    auto* header = new QLabel(QStringLiteral("Up next"), this);
    header->setObjectName(QStringLiteral("roadmapHeader"));
    header->setFont(projectFontOf(projectFont::subheadline, true));
    header->setContentsMargins(6, 6, 6, 6);
    header->setToolTip(QStringLiteral("The project scheduler currently considers this work eligible to start."));
    column_->addWidget(header);
    for (const auto& entry : shown_) {
        auto* row = new ProjectClickArea(this);
        row->setObjectName(QStringLiteral("roadmapRow"));
        row->column()->setContentsMargins(6, 4, 6, 4);
        auto* title = new QLabel(q(entry.title), row);
        title->setWordWrap(true);
        title->setFont(projectFontOf(projectFont::callout));
        row->column()->addWidget(title);
        // The entry is captured by value, because shown_ is replaced on a later redraw and a
        // reference into it would dangle.
        connect(row, &ProjectClickArea::clicked, this, [this, entry] { select_(entry); });
        column_->addWidget(row);
    }
}

}  // namespace quorlex::board
