/*
 * Sends the reads of a session's saved conversation as daemon calls, once the client passed in is
 * seen to have a Unix socket target at the path the caller names. Page and usage reads share one
 * check that throws history_unavailable; the image read makes the same comparison but reports a
 * file-read failure, and also compares the id in the reply. The reads are static and work from
 * their arguments alone, so no slice state is touched while a call is awaited.
 */
#include "store/conversation/ConversationStore.hpp"

#include <variant>

#include "client/QuorRadozuClient.hpp"
#include "model/FileReadError.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

namespace {

// A null client gets a default target and is refused by the final test, and a target of any other
// kind makes get_if return null. Paths are compared as plain text, so another spelling of the same
// path counts as a different daemon.
bool talksTo(const std::shared_ptr<client::QuorRadozuClient>& client, const std::string& socket) {
    const auto target = client ? client->currentTarget() : client::ConnectionTarget{};
    const auto* local = std::get_if<client::UnixSocketTarget>(&target);
    return client && local && local->path == socket;
}

// The client, while it still talks to the daemon at `socket`.
const std::shared_ptr<client::QuorRadozuClient>& onSocket(const std::shared_ptr<client::QuorRadozuClient>& client,
                                                          const std::string& socket) {
    if (!talksTo(client, socket))
        throw QuorRPCError::daemonError(std::string(quor_protocol::error_code::history_unavailable),
                                        "This session is connected through a different endpoint.");
    // This is a reference to the caller's own pointer, valid only as long as that argument lives.
    return client;
}

}  // namespace

ConversationStore::ConversationStore(QuorAppStore& store, QObject* parent) : QObject(parent), store_(store) {}

SlicePtr<ConversationStore> makeConversationSlice(QuorAppStore& store) {
    return SlicePtr<ConversationStore>(new ConversationStore(store));
}

void SliceDelete::operator()(ConversationStore* slice) const { delete slice; }

QCoro::Task<SessionMessagePage> ConversationStore::readHistoryPage(std::shared_ptr<client::QuorRadozuClient> client,
                                                                   std::string socket,
                                                                   client::HistoryPageParams params,
                                                                   client::CancellationToken cancel) {
    auto calling = onSocket(client, socket)->call<SessionMessagePage>(
        std::string(quor_protocol::method::session_history), std::move(params), std::move(cancel));
    co_return co_await std::move(calling);
}

QCoro::Task<std::string> ConversationStore::readHistoryImage(std::shared_ptr<client::QuorRadozuClient> client,
                                                             std::string socket, std::string session,
                                                             std::int64_t startedAt, std::string image) {
    // An image is a file of the session's history: its failures are file-read failures.
    if (!talksTo(client, socket))
        throw FileReadError(FileReadError::Kind::noPermission, "This session is connected through a different endpoint.");
    // `image` is copied into the request while `session` is moved, because the reply's id is
    // compared with it after the wait. No cancellation token is taken here, unlike in the other
    // two reads.
    auto calling = client->call<client::HistoryImage>(std::string(quor_protocol::method::session_history),
                                                      client::HistoryImageParams{std::move(session), startedAt, image});
    client::HistoryImage reply = co_await std::move(calling);
    if (reply.id != image) throw FileReadError(FileReadError::Kind::corrupt, "The daemon answered with another image.");
    co_return std::move(reply.data);
}

QCoro::Task<ConversationUsage> ConversationStore::readUsage(std::shared_ptr<client::QuorRadozuClient> client,
                                                            std::string socket, std::string session,
                                                            std::int64_t startedAt, client::CancellationToken cancel) {
    // The start time travels with the session id so that the request names one run.
    auto calling = onSocket(client, socket)->call<ConversationUsage>(
        std::string(quor_protocol::method::session_usage), client::SessionUsageParams{std::move(session), startedAt},
        std::move(cancel));
    co_return co_await std::move(calling);
}

}  // namespace quorlex::store
