/*
 * Connects the text view's image requests to the conversation store. showHistoryImages gives the
 * view a prefix and a callback; each call of it starts readHistoryImage, which awaits the store's
 * reply and turns it into image bytes or throws.
 */
#include "conversation/HistoryImageSource.hpp"

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/HistoryTextView.hpp"
#include "model/FileReadError.hpp"
#include "store/conversation/ConversationStore.hpp"

namespace quorlex::conversation {

QCoro::Task<QByteArray> readHistoryImage(std::shared_ptr<client::QuorRadozuClient> client, std::string socket,
                                         std::string session, std::int64_t startedAt, std::string image) {
    // The coroutine owns its parameters by value, since it can outlive the caller's arguments.
    auto reading = store::ConversationStore::readHistoryImage(std::move(client), std::move(socket),
                                                              std::move(session), startedAt, std::move(image));
    const std::string data = co_await std::move(reading);
    auto bytes = conversationImageData(data);
    if (!bytes) throw FileReadError(FileReadError::Kind::corrupt, "The image data is not an image of a known kind.");
    co_return std::move(*bytes);
}

void showHistoryImages(HistoryTextView& text, std::shared_ptr<client::QuorRadozuClient> client,
                       std::optional<std::string> socket, const std::string& device, const std::string& session,
                       std::int64_t startedAt) {
    if (!socket) return;
    // Device, session and start time together keep equal image names of different sessions apart.
    text.setImageSource(device + "/" + session + "/" + std::to_string(startedAt) + "/",
                        [client = std::move(client), socket = *socket, session, startedAt](std::string image) {
                            // The client is copied, not moved, so the callback can serve more than
                            // one image.
                            return readHistoryImage(client, socket, session, startedAt, std::move(image));
                        });
}

}  // namespace quorlex::conversation
