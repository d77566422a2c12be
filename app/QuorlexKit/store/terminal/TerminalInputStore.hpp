// The terminal input slice of the store: the queue per session run, its delivery with the
// screen the user saw, the direct send and the quit gate. It reaches the client, the snapshot
// and the terminal feedback through the app store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "store/QuorAppStore.hpp"
#include "store/TerminalInputQueue.hpp"

namespace quorlex::store {

class SessionBrowser;

class TerminalInputStore : public QObject {
  public:
    explicit TerminalInputStore(QuorAppStore& store, QObject* parent = nullptr);

    // Queues keys for a session; false when they are refused at once (another client, no
    // connection, nothing to send, a session a continuation holds, or operator input for a
    // run that is gone, not local or whose device takes no typed input). `refreshFrame` runs
    // once the daemon took the keys or refused them for a changed screen; `validateImagePaste`
    // runs just before they are sent.
    bool enqueueTerminalInput(const std::string& sessionId, std::string bytes,
                              const std::shared_ptr<client::QuorRadozuClient>& captured,
                              std::optional<std::int64_t> operatorSessionStart = {},
                              std::optional<TerminalInputScreen> screen = {},
                              std::function<void()> refreshFrame = {},
                              ImagePasteCheck validateImagePaste = {});
    // Sends at once with plain input, outside any queue; true only when all of it was written.
    QCoro::Task<bool> sendTerminalInput(std::string id, std::string data);
    bool hasTerminalInputInFlight() const { return !pending_.empty(); }
    // Waits for queued input up to `bound`, then saves the drafts; false when they could not
    // be saved.
    QCoro::Task<bool> finishTerminalInputForQuit(std::chrono::milliseconds bound);
    // The browser profiles a session's links open in, handed through from the router so the
    // terminal views include only their own slice.
    SessionBrowser& sessionBrowser();

  private:
    using Delivery = TerminalDelivery;
    using PendingInput = PendingTerminalInput;
    PendingInput* pendingInput(const TerminalInputTarget& target);
    void dropPendingInput(const TerminalInputTarget& target);
    QCoro::Task<void> drainTerminalInput(TerminalInputTarget target,
                                         std::shared_ptr<client::QuorRadozuClient> captured,
                                         std::uint64_t generation);
    QCoro::Task<Delivery> deliver(TerminalPacket packet, TerminalInputTarget target,
                                  std::shared_ptr<client::QuorRadozuClient> captured,
                                  std::uint64_t generation);
    // The client, generation, continuation and (when known) session run are still those the
    // input was given for.
    bool inputStillCurrent(const TerminalInputTarget& target,
                           const std::shared_ptr<client::QuorRadozuClient>& captured,
                           std::uint64_t generation) const;
    // Plain input through the daemon or, in preview, the demo engine; the bytes written, or
    // none when the input went stale meanwhile.
    QCoro::Task<std::optional<std::int64_t>> writePlainInput(std::string id, std::string data,
                                                             std::uint64_t generation);
    // The outcome of a write that was still current when it ended; posts the sentence of a
    // partial write or of a refusal other than a changed screen.
    Delivery judgeWrite(const std::string& id, const std::string& bytes,
                        std::optional<std::int64_t> written, const std::exception_ptr& failure);
    std::optional<std::string> operatorInputRefusal(const std::string& sessionId,
                                                    std::int64_t sessionStart) const;

    QuorAppStore& store_;
    std::vector<PendingInput> pending_;
};

}  // namespace quorlex::store
