#include "conversation/HistoryImageSource.hpp"

#include "client/ClientRequests.hpp"
#include "client/QuorRadozuClient.hpp"
#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/HistoryTextView.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"

namespace quorlex::conversation {

QCoro::Task<QByteArray> readHistoryImage(std::shared_ptr<client::QuorRadozuClient> client, std::string socket,
                                         std::string session, std::int64_t startedAt, std::string image) {
    const auto target = client ? client->currentTarget() : client::ConnectionTarget{};
    const auto* local = std::get_if<client::UnixSocketTarget>(&target);
    if (!client || !local || local->path != socket)
        throw QuorRPCError::daemonError(std::string(quor_protocol::error_code::history_unavailable),
                                        "This session is connected through a different endpoint.");
    auto calling = client->call<client::HistoryImage>(std::string(quor_protocol::method::session_history),
                                                      client::HistoryImageParams{std::move(session), startedAt, image});
    const client::HistoryImage reply = co_await std::move(calling);
    if (reply.id != image) throw QuorRPCError::decodingFailed("The daemon answered with another image.");
    auto bytes = conversationImageData(reply.data);
    if (!bytes) throw QuorRPCError::decodingFailed("The image data is not an image of a known kind.");
    co_return std::move(*bytes);
}

void showHistoryImages(HistoryTextView& text, std::shared_ptr<client::QuorRadozuClient> client,
                       std::optional<std::string> socket, const std::string& device, const std::string& session,
                       std::int64_t startedAt) {
    if (!socket) return;
    text.setImageSource(device + "/" + session + "/" + std::to_string(startedAt) + "/",
                        [client = std::move(client), socket = *socket, session, startedAt](std::string image) {
                            return readHistoryImage(client, socket, session, startedAt, std::move(image));
                        });
}

}  // namespace quorlex::conversation
