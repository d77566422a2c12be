// The app's one fleet store, on the main thread: the directory of the routers paired with the
// connected one, the open conversation of one remote session, per-session composer drafts and
// delivery states with their receipts, and grant changes. Every asynchronous operation stamps
// a token or keeps the connection pair it started under and, after each wait, applies its
// result only while both still stand; a late reply changes nothing.
#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <qcoro/qcorotask.h>

#include "fleet/NativeFleetReceipts.hpp"
#include "fleet/NativeFleetSource.hpp"
#include "model/FleetRecords.hpp"
#include "model/SessionActivity.hpp"
#include "model/SessionMessagePage.hpp"
#include "model/Uuid.hpp"

namespace quorlex::fleet {

struct TargetOrder {
    bool operator()(const NativeFleetTarget& a, const NativeFleetTarget& b) const {
        return std::tie(a.hostID, a.peerID, a.sessionID, a.startedAt) <
               std::tie(b.hostID, b.peerID, b.sessionID, b.startedAt);
    }
};
template <class T>
using TargetMap = std::map<NativeFleetTarget, T, TargetOrder>;

enum class Delivery { sending, delivered, unavailable, unknown, storageUnavailable };

// One message of the open conversation as shown; `revision` changes when its content does.
struct PairedMessageRecord {
    std::string id;
    std::string revision;
    std::string author;  // "You" or "Assistant"
    std::string text;
    std::optional<std::int64_t> timestamp;
    bool operator==(const PairedMessageRecord&) const = default;
};

// How long the agent has been on its turn, or took for the last one.
struct PairedTurnTime {
    enum class Style { waiting, working, finished };
    std::int64_t seconds = 0;
    Style style = Style::working;
    bool operator==(const PairedTurnTime&) const = default;
};

class NativeFleetStore : public QObject {
    Q_OBJECT
  public:
    enum class ReadStatus { loading, ready, unsupported, unavailable };
    struct PermissionTarget {
        enum class Kind { outgoing, incoming };
        Kind kind = Kind::outgoing;
        std::string peer;  // empty for incoming
        std::string host;
        static PermissionTarget outgoing(std::string peer, std::string host) {
            return {Kind::outgoing, std::move(peer), std::move(host)};
        }
        static PermissionTarget incoming(std::string host) { return {Kind::incoming, {}, std::move(host)}; }
        auto operator<=>(const PermissionTarget&) const = default;
    };
    struct TurnTimes {
        std::int64_t prompt = 0;
        std::optional<std::int64_t> reply;
        bool operator==(const TurnTimes&) const = default;
    };

    static constexpr std::size_t maxTextBytes = 16384;

    NativeFleetStore(FleetConnection connection, std::optional<NativeFleetReceipts> receipts,
                     QObject* parent = nullptr);

    // ---- State -------------------------------------------------------------------------------
    const std::optional<NativeFleetSource>& source() const { return source_; }
    const std::optional<NativeFleetDirectory>& directory() const { return directory_; }
    ReadStatus readStatus() const { return readStatus_; }
    const std::optional<NativeFleetTarget>& selected() const { return selected_; }
    const std::vector<PairedMessageRecord>& messages() const { return messages_; }
    const std::vector<SessionMessage>& messagePieces() const { return messagePieces_; }
    const TargetMap<TurnTimes>& turnTimes() const { return turnTimes_; }
    const std::optional<std::string>& before() const { return before_; }
    const std::string& historyState() const { return historyState_; }
    bool reading() const { return reading_; }
    const TargetMap<Delivery>& deliveries() const { return deliveries_; }
    std::optional<Delivery> delivery(const NativeFleetTarget& target) const;
    const std::map<PermissionTarget, NativeFleetGrant>& pendingPermissions() const {
        return pendingPermissions_;
    }
    const std::set<PermissionTarget>& failedPermissions() const { return failedPermissions_; }
    const std::optional<NativeFleetReceipts>& receipts() const { return receipts_; }
    const std::optional<std::string>& origin() const { return origin_; }
    const TargetMap<NativeFleetReceipts::Pending>& pending() const { return pending_; }
    bool isReconciled(const Uuid& messageID) const;

    // ---- Directory ---------------------------------------------------------------------------
    // The same object for a target until the drafts are dropped (reset, another origin).
    PairedComposerDraft& draft(const NativeFleetTarget& target) { return *sharedDraft(target); }
    // The same draft, for a view that may outlive the store's drafts (a reset drops them).
    std::shared_ptr<PairedComposerDraft> sharedDraft(const NativeFleetTarget& target);
    void reset();
    // The demo workspace's directory, shown with no connection behind it until the next reset.
    void showPreview(NativeFleetDirectory directory);
    bool showsPreview() const { return preview_; }
    // The directory as seen from `connected`: the one read through that connection, or the
    // preview while there is none.
    std::optional<NativeFleetDirectory> directoryFor(const std::optional<NativeFleetSource>& connected) const;
    void resetPage();
    // No remote session is open any more; the next one starts on a new page.
    void deselect();
    // Reads the directory through the current connection and applies it; none when nothing
    // was applied (no connection, a failure, or a reply that came too late).
    QCoro::Task<std::optional<NativeFleetDirectory>> refreshDirectory();
    // Selects a listed session of the current connection for reading; the selected one stays.
    void open(const NativeFleetTarget& target);

    // ---- Conversation pages ------------------------------------------------------------------
    QCoro::Task<void> loadPage(NativeFleetTarget target, bool older);
    void finishPageRead(const Uuid& token);
    static std::optional<std::string> nextCursor(const std::optional<std::string>& returned,
                                                 const std::optional<std::string>& asked);
    std::optional<PairedTurnTime> turnTime(const NativeFleetSession& session,
                                           std::int64_t now) const;

    // ---- Sending and receipts ----------------------------------------------------------------
    static bool hasControlScalars(std::string_view text);
    static bool isSendable(std::string_view text);
    // None when refused before anything happened, else the state the message ended in.
    QCoro::Task<std::optional<Delivery>> send(std::string text, NativeFleetTarget target);
    QCoro::Task<void> checkReceipt(NativeFleetTarget target);
    bool canClearReceipt(const NativeFleetTarget& target) const;
    QCoro::Task<bool> clearReceipt(NativeFleetTarget target);

    // ---- Grant changes -----------------------------------------------------------------------
    // Files the grant as pending and sends it, or hands it to the change already travelling for
    // the target; ignored unless `seen` is the current connection.
    void setGrant(const NativeFleetGrant& grant, const PermissionTarget& target,
                  const std::optional<NativeFleetGrant>& previous, const NativeFleetSource& seen);

    // The clock of receipts and turn times; tests set their own.
    void setClock(std::function<double()> receiptsNow) { receiptsNow_ = std::move(receiptsNow); }

  signals:
    // The source, the directory, its read status or the origin.
    void directoryChanged();
    // The selection, the messages, the cursor, the history state, the read flag or turn times.
    void conversationChanged();
    // Deliveries, pending receipts or the looked-up receipts.
    void deliveriesChanged();
    void permissionsChanged();
    // A damaged receipts file was moved aside; its unconfirmed deliveries are forgotten.
    void receiptsSetAside();

  private:
    bool isCurrent(const std::optional<NativeFleetSource>& started) const;
    bool readable(const NativeFleetTarget& target) const;
    void setReadStatus(ReadStatus status);
    void setHistoryState(std::string state);
    void setReading(bool reading);
    void setSelected(std::optional<NativeFleetTarget> target);
    void setDelivery(const NativeFleetTarget& target, std::optional<Delivery> delivery);
    void startOrigin(const std::optional<std::string>& origin,
                     const std::vector<NativeFleetReceipts::Pending>& stored);
    // The stored records of an origin, read on a worker.
    QCoro::Task<std::vector<NativeFleetReceipts::Pending>> storedReceipts(std::optional<std::string> origin);
    void movePendingToNewTargets(const NativeFleetDirectory& directory);
    void pruneTurnTimes(const NativeFleetDirectory& next);
    void applyDirectory(NativeFleetDirectory directory,
                        const std::vector<NativeFleetReceipts::Pending>& stored);
    void markUnavailable(const NativeFleetTarget& target, const Uuid& token);
    void applyTurnTimes(const NativeFleetTarget& target, bool older);
    QCoro::Task<bool> removeReceipt(NativeFleetReceipts::Pending record);
    // Runs an edit of the receipts file on a worker; false when it failed.
    QCoro::Task<bool> editReceipts(double now, NativeFleetReceipts::Edit edit);
    bool holdsPending(const NativeFleetTarget& target, const NativeFleetReceipts::Pending& record) const;
    void settle(const NativeFleetTarget& target, const NativeFleetReceipts::Pending& record,
                Delivery result);
    void clearPermissions();
    QCoro::Task<void> permissionTask(PermissionTarget target, std::optional<NativeFleetGrant> previous,
                                     NativeFleetSource seen, Uuid generation);
    // One grant change, outgoing (`NativeFleetTrust`) or incoming (`NativeFleetIncomingTrust`):
    // sent, then applied locally on an exact echo, else checked against a fresh read.
    template <class Trust>
    QCoro::Task<bool> applyGrant(Trust trust, std::optional<NativeFleetGrant> previous,
                                 NativeFleetSource seen);
    // The local directory after the router echoed the change exactly.
    void applyEchoedGrant(const NativeFleetTrust& trust, const NativeFleetHost& before,
                          const std::optional<NativeFleetGrant>& previous,
                          const std::optional<NativeFleetGrant>& expected);
    void applyEchoedGrant(const NativeFleetIncomingTrust& trust, const NativeFleetIncomingPeer& before,
                          const std::optional<NativeFleetGrant>& previous,
                          const std::optional<NativeFleetGrant>& expected);
    bool permissionStillCurrent(const Uuid& generation, const NativeFleetSource& seen) const;

    FleetConnection connection_;
    std::optional<NativeFleetSource> source_;
    std::optional<NativeFleetDirectory> directory_;
    ReadStatus readStatus_ = ReadStatus::loading;
    bool preview_ = false;
    std::optional<NativeFleetTarget> selected_;
    std::vector<PairedMessageRecord> messages_;
    std::vector<SessionMessage> messagePieces_;
    TargetMap<TurnTimes> turnTimes_;
    TargetMap<std::shared_ptr<PairedComposerDraft>> drafts_;
    std::optional<std::string> before_;
    std::string historyState_ = "loading";
    bool reading_ = false;
    TargetMap<Delivery> deliveries_;
    std::map<PermissionTarget, NativeFleetGrant> pendingPermissions_;
    std::set<PermissionTarget> failedPermissions_;
    Uuid permissionGeneration_;
    Uuid directoryRequest_;
    Uuid pageRequest_;
    std::optional<NativeFleetReceipts> receipts_;
    std::optional<std::string> origin_;
    TargetMap<NativeFleetReceipts::Pending> pending_;
    std::vector<Uuid> reconciledLookups_;
    std::function<double()> receiptsNow_ = &NativeFleetReceipts::now;
};

// A fresh random identifier.
Uuid freshUuid();

}  // namespace quorlex::fleet
