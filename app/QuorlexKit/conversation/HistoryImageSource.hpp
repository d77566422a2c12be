// The bytes of one image of a session's saved conversation, asked of the daemon that serves
// the session's history. Only that daemon answers for it: a client since switched to another
// daemon or a remote endpoint is refused without sending.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::conversation {

class HistoryTextView;

// Fails with a FileReadError when the client no longer talks to `socket` (noPermission), or
// when the reply names another image or its data is no image of a known kind (corrupt).
QCoro::Task<QByteArray> readHistoryImage(std::shared_ptr<client::QuorRadozuClient> client, std::string socket,
                                         std::string session, std::int64_t startedAt, std::string image);

// Shows the images of the user's messages in `text` from the daemon at `socket`; without a
// socket that serves the session's history its messages show no images.
void showHistoryImages(HistoryTextView& text, std::shared_ptr<client::QuorRadozuClient> client,
                       std::optional<std::string> socket, const std::string& device, const std::string& session,
                       std::int64_t startedAt);

}  // namespace quorlex::conversation
