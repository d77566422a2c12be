// An image on the desktop clipboard, as the paste into an agent terminal sees it. The image
// never travels through the terminal: the agent gets its own paste key and reads the clipboard
// itself. The change count is our own, raised on every change the clipboard announces.
#pragma once

#include <QClipboard>
#include <QMimeData>
#include <QPointer>

#include <cstdint>
#include <optional>

namespace quorlex::terminal {

struct TerminalClipboardImage {
    QPointer<QClipboard> clipboard;
    std::uint64_t changeCount = 0;
    // Everything the clipboard held then: the number of files of a file list, else 1.
    int itemCount = 0;

    // None when the clipboard holds no image, or changed while it was read. Main thread only.
    static std::optional<TerminalClipboardImage> read(QClipboard& clipboard);
    // The clipboard content is an image: an image type (not one riding along with rich text
    // that starts as plain text), or a local file whose type is an image.
    static bool isImageItem(const QMimeData& data);
    // Raised each time the clipboard changes; starts counting on first use.
    static std::uint64_t changeCountOf(QClipboard& clipboard);
};

}  // namespace quorlex::terminal
