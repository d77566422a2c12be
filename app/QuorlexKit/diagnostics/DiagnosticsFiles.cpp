// Folder and file checks, the folder lock, rotation and all-or-nothing appends.
#include "diagnostics/DiagnosticsFiles.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "sys/fd.hpp"
#include "sys/private_files.hpp"

namespace quorlex::diagnostics {

namespace {

using quor_sys::Fd;

// The folder, opened without following a link, owned by us, private and locked.
Fd openLockedFolder(const std::string& directory) {
    Fd folder = openDiagnosticsFolder(directory);
    // Waits until any other process lets go. The lock lasts as long as the descriptor is open, so
    // the caller must hold the returned Fd until its write is finished.
    if (folder.valid() && ::flock(folder.get(), LOCK_EX) != 0) folder.reset();
    return folder;
}

// `size` is the length at opening, which is both the basis for rotation and the offset a failed
// append is cut back to.
struct OpenLog {
    Fd fd;
    off_t size = 0;
};

std::optional<OpenLog> openLogFile(int folder, const char* name) {
    OpenLog log;
    // O_NONBLOCK keeps the open from hanging if the name turns out to be a FIFO; the check for a
    // regular file then comes after it.
    log.fd = Fd(::openat(
        folder, name, O_WRONLY | O_APPEND | O_NONBLOCK | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!log.fd.valid()) return std::nullopt;
    struct stat st {};
    // Checks the open descriptor rather than the path, so the file examined is the one written. A
    // second hard link is refused, as appends would also show under the other name.
    if (::fstat(log.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || ::fchmod(log.fd.get(), 0600) != 0) {
        return std::nullopt;
    }
    log.size = st.st_size;
    return log;
}

// `name` must end in ".jsonl": workspace.jsonl becomes workspace.previous.jsonl. The report has
// another extension and never gets here, as its branch comes before rotation.
std::string previousName(std::string_view name) {
    std::string out(name.substr(0, name.size() - std::string_view(".jsonl").size()));
    return out + ".previous.jsonl";
}

}  // namespace

Fd openDiagnosticsFolder(const std::string& directory) {
    // Missing parents are made private; the folder itself is made and checked here.
    const auto slash = directory.rfind('/');
    // A relative name without a slash, or a folder directly under the root, has no parent to make.
    if (slash != std::string::npos && slash > 0) {
        quor_sys::PrivateDirOptions parents;
        parents.existing = quor_sys::PrivateDirOptions::Existing::unchecked;
        (void)quor_sys::make_private_dir(directory.substr(0, slash), parents);
    }
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return Fd();
    Fd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return folder;
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        ::fchmod(folder.get(), 0700) != 0) {
        folder.reset();
    }
    return folder;
}

std::string_view fileName(DiagnosticsFile file) {
    switch (file) {
        case DiagnosticsFile::workspace:
            return "workspace.jsonl";
        case DiagnosticsFile::performance:
            return "performance.jsonl";
        case DiagnosticsFile::slowdowns:
            return "slowdowns.jsonl";
        case DiagnosticsFile::report:
            return "performance-report.txt";
    }
    return {};
}

WriteResult writeDiagnosticsFile(const std::string& directory, std::string_view bytes,
                                 DiagnosticsFile file) {
    Fd folder = openLockedFolder(directory);
    if (!folder.valid()) return WriteResult::noPermission;
    const std::string name(fileName(file));
    auto log = openLogFile(folder.get(), name.c_str());
    if (!log) return WriteResult::noPermission;
    if (bytes.empty()) return WriteResult::written;

    if (file == DiagnosticsFile::report) {
        if (::ftruncate(log->fd.get(), 0) != 0) return WriteResult::failed;
        // Keeps the cut-back offset right: a short write of the report leaves an empty file.
        log->size = 0;
    } else if (log->size >= 1 && log->size + static_cast<off_t>(bytes.size()) > rotationBytes) {
        // A log of 262000 bytes takes 144 more and stays, but 145 more rotate it. An empty log is
        // never rotated, so a record above the limit is still written whole. The rename replaces
        // the previous file, so one older generation is kept.
        log->fd.reset();
        if (::renameat(folder.get(), name.c_str(), folder.get(), previousName(name).c_str()) != 0)
            return WriteResult::noPermission;
        log = openLogFile(folder.get(), name.c_str());
        if (!log) return WriteResult::noPermission;
    }

    // One write call per batch of records; a short write is undone, not continued.
    const ssize_t wrote = ::write(log->fd.get(), bytes.data(), bytes.size());
    if (wrote == static_cast<ssize_t>(bytes.size())) return WriteResult::written;
    // No partial record may stay: cut the file back to where this write began.
    if (wrote > 0 && ::ftruncate(log->fd.get(), log->size) != 0) return WriteResult::failed;
    return WriteResult::failed;
}

}  // namespace quorlex::diagnostics
