// Finding the newest crash report of the app, and handing out the round-trip log for review.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "sys/fd.hpp"

namespace quorlex::diagnostics {

namespace {

using ReviewFile = WorkspaceDiagnostics::ReviewFile;

// Missing and unreadable folders are passed over; anything else is a real failure.
bool skippable(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM;
}

struct Best {
    std::string path;
    timespec modified{};
    bool found = false;
};

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// False when the folder failed in a way that ends the search.
bool searchFolder(const std::string& folder, Best& best) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return skippable(errno);
    if (S_ISLNK(st.st_mode)) return true;
    quor_sys::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return skippable(errno);
    DIR* listing = ::fdopendir(fd.get());
    if (listing == nullptr) return skippable(errno);
    // The listing owns the descriptor from here on.
    (void)fd.release();
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with('.') || !WorkspaceDiagnostics::isCrashReportName(name)) continue;
        struct stat file {};
        if (::fstatat(::dirfd(listing), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(file.st_mode)) continue;
        if (!best.found || later(file.st_mtim, best.modified))
            best = Best{folder + "/" + std::string(name), file.st_mtim, true};
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    return error == 0 || skippable(error);
}

}  // namespace

bool WorkspaceDiagnostics::isCrashReportName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (name.starts_with("QuorApp-")) return extension == "ips";
    if (name.starts_with("QuorApp_"))
        return extension == "crash" || extension == "hang" || extension == "spin";
    return false;
}

ReviewFile WorkspaceDiagnostics::newestCrashReport(const std::vector<std::string>& folders) {
    Best best;
    for (const std::string& root : folders) {
        struct stat st {};
        // A root that cannot be examined is still listed below, where its error is judged.
        if (::lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;
        for (const std::string& folder : {root, root + "/Retired"}) {
            if (!searchFolder(folder, best)) return {ReviewFile::Outcome::failed, {}};
        }
    }
    if (!best.found) return {ReviewFile::Outcome::none, {}};
    return {ReviewFile::Outcome::found, best.path};
}

void WorkspaceDiagnostics::latestCrashReportForReview(ReviewHandler done) {
    queue_.post([folders = crashReportFolders(), done = std::move(done)] {
        done(newestCrashReport(folders));
    });
}

void WorkspaceDiagnostics::fileForReview(ReviewHandler done) {
    queue_.post([this, done = std::move(done)] {
        if (writeFile({}, DiagnosticsFile::workspace) != WriteResult::written) {
            done({ReviewFile::Outcome::failed, {}});
            return;
        }
        done({ReviewFile::Outcome::found,
              directory_ + "/" + std::string(fileName(DiagnosticsFile::workspace))});
    });
}

}  // namespace quorlex::diagnostics
