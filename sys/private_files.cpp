// Private folders, atomic private writes and private reads.
#include "sys/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "sys/fd.hpp"

namespace quor_sys {

namespace {

// The folder above `path`, or "" when there is none to create ("/", a bare name).
std::string parent_of(const std::string& path) {
    // "/a/b//" is cut to "/a/b" and gives "/a"; "/a" gives "/", while "/" and "name" give "".
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    std::size_t slash = path.rfind('/', end - 1);
    if (end == 0 || slash == std::string::npos) return {};
    while (slash > 0 && path[slash - 1] == '/') --slash;
    return slash == 0 ? (end > 1 ? std::string("/") : std::string()) : path.substr(0, slash);
}

// The missing folders from `dir` upwards, nearest first; an error when one cannot be looked at.
std::optional<DirError> missing_folders(const std::string& dir, bool refuse_other,
                                        std::vector<std::string>& missing) {
    std::string current = dir;
    while (!current.empty()) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            // Only ENOENT means missing. With a plain file in the middle of the path lstat gives
            // ENOTDIR, which ends the walk as an error.
            if (errno != ENOENT) return DirError{DirError::Step::inspect, errno, current};
            missing.push_back(current);
            if (current == "/") break;
            current = parent_of(current);
            continue;
        }
        // Only `dir` itself is judged here; an existing parent just ends the walk, whatever it is.
        if (refuse_other && current == dir && !S_ISDIR(st.st_mode))
            return DirError{DirError::Step::inspect, 0, dir};
        break;
    }
    return std::nullopt;
}

// Looks at permission bits only. 0755 & 077 is 055, so when_shared narrows it; 0500 & 077 is 0 and
// stays, though unless_private would turn it into 0700.
bool needs_narrowing(mode_t mode, PrivateDirOptions::Narrow narrow) {
    switch (narrow) {
        case PrivateDirOptions::Narrow::never:
            return false;
        case PrivateDirOptions::Narrow::when_shared:
            return (mode & 077) != 0;
        case PrivateDirOptions::Narrow::unless_private:
            return (mode & 0777) != 0700;
    }
    return false;
}

}  // namespace

std::optional<DirError> make_private_dir(const std::string& dir, const PrivateDirOptions& o) {
    using Existing = PrivateDirOptions::Existing;
    std::vector<std::string> missing;
    if (auto err = missing_folders(dir, o.existing == Existing::real_folder, missing)) return err;
    // The list runs from the deepest folder up, so it is walked backwards: "a" must exist before
    // "a/b" can be made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the walk; the
        // check below still judges `dir` itself.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return DirError{DirError::Step::create, errno, *it};
    }
    if (o.existing == Existing::unchecked) return std::nullopt;
    const bool follow = o.existing == Existing::any_folder;
    struct stat st {};
    // lstat sees a link as a link, so S_ISDIR refuses it; stat looks at what the link leads to.
    if ((follow ? ::stat(dir.c_str(), &st) : ::lstat(dir.c_str(), &st)) != 0)
        return DirError{DirError::Step::verify, errno, dir};
    if (!S_ISDIR(st.st_mode)) return DirError{DirError::Step::verify, follow ? ENOTDIR : 0, dir};
    if (o.require_owner && st.st_uid != ::geteuid()) return DirError{DirError::Step::owner, 0, dir};
    if (needs_narrowing(st.st_mode, o.narrow) && ::chmod(dir.c_str(), 0700) != 0)
        return DirError{DirError::Step::narrow, errno, dir};
    return std::nullopt;
}

// The sibling stays in the target's folder because rename and link cannot cross file systems. The
// extension is dropped, so "a.json" and "a.txt" share a temporary name when `hex` is equal; writes
// running at once need different values.
std::string temporary_sibling(const std::string& path, std::string_view hex) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = path.substr(name_start);
    const std::size_t dot = name.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    return path.substr(0, name_start) + stem + ".tmp." + std::string(hex);
}

std::optional<FileError> write_private_file(const std::string& path, std::string_view bytes,
                                            std::string_view hex, const PrivateFileOptions& o) {
    struct stat st {};
    // A failed lstat, as for a target that does not exist yet, passes this check.
    if (o.refuse_link && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return FileError{FileError::Step::link, 0, path};
    const std::string tmp = temporary_sibling(path, hex);
    // O_EXCL refuses any name already taken, a link included. Returning at once on failure also
    // matters: the unlink below would otherwise remove a file this call did not create.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return FileError{FileError::Step::create, errno, tmp};
    std::optional<FileError> failure;
    if (int err = write_all(fd.get(), bytes); err != 0)
        failure = FileError{FileError::Step::write, err, tmp};
    else if (o.sync && ::fdatasync(fd.get()) != 0)
        failure = FileError{FileError::Step::sync, errno, tmp};
    fd.reset();
    if (!failure) {
        // rename swaps the new file in as one step, so a reader finds either the old content or
        // the new. link fails with EEXIST when the name is taken.
        const int rc =
            o.replace ? ::rename(tmp.c_str(), path.c_str()) : ::link(tmp.c_str(), path.c_str());
        if (rc != 0) failure = FileError{FileError::Step::publish, errno, path};
    }
    // After a successful link the file has two names, and the temporary one must go. After a
    // successful rename it is already gone.
    if (failure || !o.replace) ::unlink(tmp.c_str());
    return failure;
}

std::optional<ReadError> read_private_file(const std::string& path, std::string& out,
                                           const PrivateReadOptions& o) {
    const int follow = o.follow_link ? 0 : O_NOFOLLOW;
    // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, so the type check
    // below can refuse it.
    Fd fd(::open(path.c_str(), O_RDONLY | follow | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return ReadError{ReadError::Step::open, errno};
    struct stat st {};
    // Asked of the open descriptor, not the path, so the file checked is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return ReadError{ReadError::Step::read, errno};
    // For mode 0644, 0644 & 077 is 044 and the file is refused; with others_may_read 0644 & 022 is
    // 0 and it passes.
    const mode_t refused = o.any_mode ? 0 : o.others_may_read ? 022 : 077;
    if (!S_ISREG(st.st_mode) || (st.st_mode & refused) != 0 ||
        static_cast<std::uint64_t>(st.st_size) > o.max_bytes ||
        (o.require_owner && st.st_uid != ::geteuid()))
        return ReadError{ReadError::Step::unsafe, 0};
    // Cleared only now: a failed open or a refused file leaves the caller's `out` as it was.
    out.clear();
    if (int err = read_all(fd.get(), out, o.max_bytes); err != 0)
        return ReadError{ReadError::Step::read, err};
    // The file may have grown since fstat, so the bytes really read are measured again.
    if (out.size() > o.max_bytes) return ReadError{ReadError::Step::grown, 0};
    return std::nullopt;
}

int remove_own_folder(const std::string& parent, const std::string& name) {
    // A NUL would cut the name short in the C calls below, so they would see another name than the
    // one checked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return EINVAL;
    // The parent itself is never followed when it is a link; the folders above it may be.
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return errno;
    struct stat opened {};
    if (::fstat(dir.get(), &opened) != 0) return errno;
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (!resolved) return errno;
    const std::string resolvedParent(resolved);
    std::free(resolved);
    struct stat st {};
    // Swapped for a link since it was opened: the resolved path is not the folder we checked.
    if (::lstat(resolvedParent.c_str(), &st) != 0) return errno;
    // Device and inode together identify a folder; `dir` stays open, so its inode number cannot
    // pass to a new folder before this comparison.
    if (st.st_dev != opened.st_dev || st.st_ino != opened.st_ino) return ELOOP;
    const std::string folder = resolvedParent + "/" + name;
    if (::lstat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (st.st_uid != ::geteuid()) return EPERM;
    // A link inside is removed as a link: nothing outside the folder is reached.
    std::error_code ec;
    // With `ec` a file system error comes back as a code instead of an exception; part of the
    // content may already be gone by then.
    std::filesystem::remove_all(folder, ec);
    return ec.value();
}

}  // namespace quor_sys
