/*
 * Asks the session bus service to select the file without blocking, and opens the parent folder
 * instead when the bus is not connected or the call ends in an error. Either route ends in `done`,
 * but at different moments: without a connection it runs before revealInFileManager returns,
 * otherwise from the watcher's signal.
 */
#include "shell/FileReveal.hpp"

#include <memory>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

namespace quorlex::shell {

namespace {

// A file manager started on demand by the bus may take a moment to answer.
constexpr int showItemsTimeoutMs = 8000;

bool openFolderOf(const QString& path, const FileRevealPlaces& places) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    return places.openFolder ? places.openFolder(folder) : QDesktopServices::openUrl(folder);
}

}  // namespace

void revealInFileManager(const QString& path, std::function<void(bool shown)> done,
                         FileRevealPlaces places) {
    if (!places.bus.isConnected()) {
        done(openFolderOf(path, places));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(fileManagerService), QString::fromLatin1(fileManagerPath),
        QString::fromLatin1(fileManagerService), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(places.bus.asyncCall(call, showItemsTimeoutMs));
    // The watcher is its own context object and deletes itself after the answer. The lambda copies
    // `path` and `places` because it outlives this call; a timeout also counts as an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path, done = std::move(done), places](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         done(!finished->isError() || openFolderOf(path, places));
                     });
}

}  // namespace quorlex::shell
