// Reading the clipboard for an image to paste.
#include "terminal/TerminalClipboardImage.hpp"

#include <QMimeDatabase>
#include <QUrl>

#include <algorithm>

namespace quorlex::terminal {
namespace {

// A known type that is an image (its own name, or the name an alias stands for).
bool isImageType(const QString& format) {
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(format);
    return type.isValid() && type.name().startsWith(QStringLiteral("image/"));
}

// Goes by the file name's extension alone: the file is not opened, so an image without a known
// image extension does not count.
bool isLocalImageFile(const QUrl& url) {
    if (!url.isValid() || !url.isLocalFile()) return false;
    const QString host = url.host();
    // The type lookup uses only the path, which drops the host, so a URL naming another machine
    // would be judged as a path on this one.
    if (!host.isEmpty() && host != QStringLiteral("localhost")) return false;
    static const QMimeDatabase database;
    const QMimeType type =
        database.mimeTypeForFile(url.path(), QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QStringLiteral("image/"));
}

}  // namespace

std::uint64_t TerminalClipboardImage::changeCountOf(QClipboard& clipboard) {
    static QPointer<QClipboard> watched;
    static std::uint64_t changes = 0;
    // Connects once per clipboard; connecting on each call would make one change count several
    // times.
    if (watched != &clipboard) {
        watched = &clipboard;
        QObject::connect(&clipboard, &QClipboard::dataChanged, &clipboard, [] { ++changes; });
    }
    return changes;
}

bool TerminalClipboardImage::isImageItem(const QMimeData& data) {
    const QStringList formats = data.formats();
    for (const QString& format : formats) {
        // The first image format settles the answer, and the URLs are not looked at after it:
        // text/plain, text/html, image/png gives false, text/plain, image/png gives true.
        if (!isImageType(format)) continue;
        // Rich text copied from an editor carries a picture of itself: still text.
        if (formats.first() != QStringLiteral("text/plain")) return true;
        return !data.hasHtml() && !formats.contains(QStringLiteral("text/rtf")) &&
               !formats.contains(QStringLiteral("application/rtf"));
    }
    if (!data.hasUrls()) return false;
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), isLocalImageFile);
}

std::optional<TerminalClipboardImage> TerminalClipboardImage::read(QClipboard& clipboard) {
    // Taken before any content is read, and the first call also starts the counting, so the
    // comparison below can notice a change.
    const std::uint64_t before = changeCountOf(clipboard);
    const QMimeData* data = clipboard.mimeData(QClipboard::Clipboard);
    if (!data || data->formats().isEmpty() || !isImageItem(*data)) return std::nullopt;
    // Counts every URL, image or not: one picture among three files gives 3, and an empty list
    // gives 1.
    const int items = data->hasUrls() ? std::max<int>(1, static_cast<int>(data->urls().size())) : 1;
    if (changeCountOf(clipboard) != before) return std::nullopt;
    return TerminalClipboardImage{&clipboard, before, items};
}

}  // namespace quorlex::terminal
