// Keeps the token usage of the inspector's conversation current while the app is in front: asks
// the daemon once a minute, keeps only a reply that proves itself to be the conversation of the
// session shown, and publishes its verified archive and usage summary to the inspector.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/ConversationUsage.hpp"
#include "model/SessionSnapshot.hpp"

class QTimer;

namespace quorlex::client {
class QuorRadozuClient;
}
namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

// Which conversation to load, and on which daemon connection; any change is another source.
struct UsageSource {
    std::string socket;
    // Compared for identity; the loader calls through it.
    std::shared_ptr<client::QuorRadozuClient> client;
    std::uint64_t generation = 0;
    std::string session;
    std::int64_t startedAt = 0;
    std::string device;
    ConversationHistoryRelation relation;

    bool operator==(const UsageSource&) const = default;

    // The source for `session`: only over the live local socket, on a device that answers
    // session.usage, for a session that says which conversation it continues.
    static std::optional<UsageSource> of(const SessionSnapshot& session,
                                         const store::QuorAppStore& store);
};

// session.usage through the source's client, refused without sending when the client is
// connected anywhere but the source's socket.
QCoro::Task<ConversationUsage> fetchConversationUsage(UsageSource source,
                                                      client::CancellationToken cancel);

class ConversationUsageLoader : public QObject {
    Q_OBJECT
  public:
    using Fetch =
        std::function<QCoro::Task<ConversationUsage>(UsageSource, client::CancellationToken)>;
    static constexpr int pollMilliseconds = 60'000;

    explicit ConversationUsageLoader(QObject* parent = nullptr, Fetch fetch = {});
    ~ConversationUsageLoader() override;

    // Loading runs while a source is set and the app is active; either change restarts it.
    void setSource(std::optional<UsageSource> source);
    void setActive(bool active);
    const std::optional<UsageSource>& source() const { return source_; }
    bool loading() const { return inFlight_; }

    // The last verified reading, published only while it is for the current source.
    const ConversationArchive* archive() const;
    std::optional<ConversationUsageSummary> summary() const;

  signals:
    void changed();

  private:
    struct Reading {
        UsageSource source;
        ConversationArchive archive;
        std::optional<ConversationUsageSummary> summary;
    };
    const Reading* current() const;
    void restart();
    void setReading(std::optional<Reading> reading);
    QCoro::Task<void> load(std::uint64_t run, UsageSource source);

    Fetch fetch_;
    std::optional<UsageSource> source_;
    bool active_ = true;
    std::optional<Reading> reading_;
    // A run whose number is no longer current ends without touching the reading.
    std::uint64_t run_ = 0;
    bool inFlight_ = false;
    std::unique_ptr<client::CancellationSource> cancel_;
    QTimer* poll_;
};

}  // namespace quorlex::agents
