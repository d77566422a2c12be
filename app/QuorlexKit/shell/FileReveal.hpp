// Shows a file selected in the desktop's file manager, through the freedesktop FileManager1
// service on the session bus; where no file manager answers, the file's folder opens with its
// default application instead.
#pragma once

#include <functional>

#include <QDBusConnection>
#include <QString>
#include <QUrl>

namespace quorlex::shell {

struct FileRevealPlaces {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Opens the folder when the file manager cannot show the file; the desktop's opener by default.
    std::function<bool(const QUrl&)> openFolder;
};

inline constexpr const char* fileManagerService = "org.freedesktop.FileManager1";
inline constexpr const char* fileManagerPath = "/org/freedesktop/FileManager1";

// Returns at once; `done` runs on this thread with whether the file or its folder was shown.
void revealInFileManager(const QString& path, std::function<void(bool shown)> done,
                         FileRevealPlaces places = {});

}  // namespace quorlex::shell
