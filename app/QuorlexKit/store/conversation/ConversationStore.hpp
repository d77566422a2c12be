// The conversation area's slice of the store: the reads of a session's saved conversation (its
// history pages, the images of its messages, its token usage). Each goes through the client the
// view's request was made with and is refused without sending, as history_unavailable, once that
// client talks to any daemon but the one at the request's socket, which serves the session's
// history.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QObject>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/ClientRequests.hpp"
#include "model/ConversationUsage.hpp"
#include "model/SessionMessagePage.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;

class ConversationStore : public QObject {
    Q_OBJECT
  public:
    explicit ConversationStore(QuorAppStore& store, QObject* parent = nullptr);

    QuorAppStore& app() const { return store_; }

    // One page of a session's saved conversation; cancelling `cancel` ends the call in flight.
    static QCoro::Task<SessionMessagePage> readHistoryPage(std::shared_ptr<client::QuorRadozuClient> client,
                                                           std::string socket, client::HistoryPageParams params,
                                                           client::CancellationToken cancel = {});
    // The data of one image of the conversation, as the daemon encodes it. Fails with a
    // FileReadError: noPermission when the client no longer talks to `socket` (nothing is
    // sent), corrupt when the reply names another image.
    static QCoro::Task<std::string> readHistoryImage(std::shared_ptr<client::QuorRadozuClient> client,
                                                     std::string socket, std::string session,
                                                     std::int64_t startedAt, std::string image);
    // The token usage of the conversation of one run of a session.
    static QCoro::Task<ConversationUsage> readUsage(std::shared_ptr<client::QuorRadozuClient> client,
                                                    std::string socket, std::string session,
                                                    std::int64_t startedAt, client::CancellationToken cancel);

  private:
    QuorAppStore& store_;
};

}  // namespace quorlex::store
