/*
 * Polls the usage of a session's conversation and publishes the last reading while its source is
 * still the current one. A change of source or of activity goes through restart, which cancels the
 * running call, raises the run number and loads at once if it can. Each load that still belongs to
 * its run arms the single-shot timer for the next. The run number is how a late reply learns that
 * it has been replaced.
 */
#include "agents/ConversationUsageLoader.hpp"

#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "model/QuorRPCError.hpp"
#include "store/StoreContinuations.hpp"
#include "store/QuorAppStore.hpp"
#include "store/conversation/ConversationStore.hpp"

namespace quorlex::agents {

namespace {

// Transport trouble that the next attempt may mend: the last reading stays.
bool transient(const std::exception_ptr& failure) {
    // Rethrowing is the way to learn the type of a stored exception. The pointer must not be null;
    // load calls this only without a reply, and then it has caught something.
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        using K = QuorRPCError::Kind;
        const auto k = error.kind();
        return k == K::socketNotFound || k == K::connectionFailed || k == K::timeout ||
               k == K::emptyResponse;
    } catch (...) {
        return false;
    }
}

NumberMarks localeMarks() {
    const QLocale locale;
    return {locale.groupSeparator().toStdString(), locale.decimalPoint().toStdString()};
}

// A committed link wins, and a session with a continuation that is not committed gets no relation
// at all. Otherwise the previous session must be named, differ from this one and equal the paired
// one: for session "c" continued from "b" and paired with "b" the result is "b", while a pairing
// with "d" gives none.
std::optional<ConversationHistoryRelation> relationOf(const SessionSnapshot& session,
                                                      const store::QuorAppStore& store) {
    if (const ProjectContinuation* link = store.continuations().index().committedLink(session))
        return *link;
    if (session.projectContinuation) return std::nullopt;
    const auto& previous = session.continuedFromSessionId;
    if (!previous || previous->empty() || *previous == session.id ||
        previous != session.pairedSessionId)
        return std::nullopt;
    return NativeHistory{*previous};
}

}  // namespace

// Gives a source only on a live socket, for a device that lists the usage capability and a session
// with a known relation. An empty result handed to setSource stops the polling.
std::optional<UsageSource> UsageSource::of(const SessionSnapshot& session,
                                           const store::QuorAppStore& store) {
    const auto& state = store.connectionState();
    if (state.kind != store::ConnectionBadgeState::Kind::liveSocket) return std::nullopt;
    const DeviceSummary* device = store.radozuDevice(session);
    if (!device || std::find(device->capabilities.begin(), device->capabilities.end(),
                             "session_usage") == device->capabilities.end())
        return std::nullopt;
    auto relation = relationOf(session, store);
    if (!relation) return std::nullopt;
    return UsageSource{state.where,  store.client(),   store.terminalInputGeneration(),
                       session.id,   session.startedAt, device->id,
                       std::move(*relation)};
}

// Source and token are taken by value, so they live in the coroutine's frame and can be moved from
// there.
QCoro::Task<ConversationUsage> fetchConversationUsage(UsageSource source,
                                                      client::CancellationToken cancel) {
    auto reading = store::ConversationStore::readUsage(std::move(source.client), std::move(source.socket),
                                                       std::move(source.session), source.startedAt, std::move(cancel));
    co_return co_await std::move(reading);
}

ConversationUsageLoader::ConversationUsageLoader(QObject* parent, Fetch fetch)
    : QObject(parent), fetch_(std::move(fetch)), poll_(new QTimer(this)) {
    if (!fetch_) fetch_ = fetchConversationUsage;
    // A single shot started after each reply counts the pause from the end of a call, so a slow
    // call never overlaps the next poll.
    poll_->setSingleShot(true);
    poll_->setInterval(pollMilliseconds);
    poll_->setTimerType(Qt::PreciseTimer);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (!active_ || !source_) return;
        // A poll stays in the current run and needs only a fresh cancellation source; the run
        // number rises in restart alone.
        cancel_ = std::make_unique<client::CancellationSource>();
        [[maybe_unused]] auto run = load(run_, *source_);
    });
}

ConversationUsageLoader::~ConversationUsageLoader() {
    // A call in flight ends with the cancellation and finds this loader gone.
    if (cancel_) cancel_->cancel();
}

void ConversationUsageLoader::setSource(std::optional<UsageSource> source) {
    if (source == source_) return;
    // The old reading is not erased, only hidden by current(). Going from source A to B and back
    // before B replies shows A's reading again, which is why both states are checked before the
    // signal.
    const bool wasPublished = current() != nullptr;
    source_ = std::move(source);
    restart();
    // A reading of another source is hidden at once.
    if (wasPublished || current()) emit changed();
}

// Pausing stops the calls but keeps the published reading.
void ConversationUsageLoader::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    restart();
}

void ConversationUsageLoader::restart() {
    // The number rises before the cancellation, so a call that resumes during cancel() already
    // finds itself outdated.
    ++run_;
    if (cancel_) cancel_->cancel();
    cancel_.reset();
    poll_->stop();
    inFlight_ = false;
    if (!active_ || !source_) return;
    cancel_ = std::make_unique<client::CancellationSource>();
    [[maybe_unused]] auto run = load(run_, *source_);
}

// The source is a copy because setSource may replace the member while the call is waiting. The
// guarded pointer is taken before the wait, since the loader may be gone after it.
QCoro::Task<void> ConversationUsageLoader::load(std::uint64_t run, UsageSource source) {
    QPointer<ConversationUsageLoader> self(this);
    inFlight_ = true;
    std::optional<ConversationUsage> reply;
    std::exception_ptr failure;
    try {
        auto fetching = fetch_(source, cancel_->token());
        reply = co_await std::move(fetching);
    } catch (...) {
        // The failure is only stored here and judged after the run check, so the error of a
        // cancelled call cannot drop a reading.
        failure = std::current_exception();
    }
    // Cancelled, replaced by another source or connection, or gone: the reply is not ours.
    if (!self || self->run_ != run) co_return;
    inFlight_ = false;
    if (reply) {
        // A reply that yields no archive for this source clears the reading, just as a lasting
        // failure does.
        auto archive = reply->archive(source.relation, source.device, source.session,
                                      source.startedAt);
        if (archive)
            setReading(Reading{source, std::move(*archive), reply->summary(localeMarks())});
        else
            setReading(std::nullopt);
    } else if (!transient(failure)) {
        setReading(std::nullopt);
    }
    // Reached after success and failure alike, so polling goes on until restart stops it.
    poll_->start();
}

void ConversationUsageLoader::setReading(std::optional<Reading> reading) {
    // Compared before the move, while the old reading is still there. The equal presence checked
    // first makes the dereferences valid, and an unchanged poll emits nothing.
    const bool same = reading.has_value() == reading_.has_value() &&
                      (!reading || (reading->source == reading_->source &&
                                    reading->archive == reading_->archive &&
                                    reading->summary == reading_->summary));
    reading_ = std::move(reading);
    if (!same) emit changed();
}

// The one gate for readers: a reading taken from another source counts as none.
const ConversationUsageLoader::Reading* ConversationUsageLoader::current() const {
    if (!reading_ || !source_ || reading_->source != *source_) return nullptr;
    return &*reading_;
}

// The pointer leads into the stored reading and holds only until the next one replaces it.
const ConversationArchive* ConversationUsageLoader::archive() const {
    const Reading* r = current();
    return r ? &r->archive : nullptr;
}

std::optional<ConversationUsageSummary> ConversationUsageLoader::summary() const {
    const Reading* r = current();
    return r ? r->summary : std::nullopt;
}

}  // namespace quorlex::agents
