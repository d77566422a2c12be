// Private folders and files: folders 0700, files 0600, no symbolic link followed, writes
// through a new temporary sibling and one rename. The functions report which step failed
// and the errno; each caller keeps its own texts.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quor_sys {

struct PrivateDirOptions {
    // What must stand at the path once the missing folders are made.
    enum class Existing {
        real_folder,  // a folder, never a link (checked before and after creating)
        any_folder,   // a folder or a link to one
        unchecked,    // anything: only the missing folders are created
    } existing = Existing::real_folder;
    // An existing folder owned by another user is refused (checked folders only).
    bool require_owner = false;
    // What happens to the mode of the folder itself (checked folders only).
    enum class Narrow {
        never,           // left as it is
        when_shared,     // set to 0700 when it grants any group or other bit
        unless_private,  // set to 0700 unless it is exactly 0700
    } narrow = Narrow::never;
};

struct DirError {
    enum class Step {
        inspect,  // lstat of `path` failed (code), or the folder is no real folder (code 0)
        create,   // mkdir of `path` failed
        verify,   // after creation: lstat (stat for any_folder) failed (code), or no real
                  // folder (code 0; ENOTDIR for any_folder)
        owner,    // owned by another user
        narrow,   // chmod 0700 failed
    } step;
    int code = 0;
    std::string path;
};

// Creates `dir` and its missing parents with mode 0700 (parents that exist are left as they
// are), then checks and narrows the folder itself as the options say.
std::optional<DirError> make_private_dir(const std::string& dir,
                                         const PrivateDirOptions& options = {});

struct PrivateFileOptions {
    bool refuse_link = true;  // a symbolic link standing at the path is refused
    bool sync = true;         // the data reaches the disk before the rename
    bool replace = true;      // false: the file is published by a hard link, never replacing
};

struct FileError {
    enum class Step {
        link,     // a symbolic link stands at the path (code 0)
        create,   // the temporary sibling could not be created
        write,    // writing it failed (code -1: the system wrote nothing)
        sync,     // syncing it failed
        publish,  // rename (or link) to the path failed; EEXIST for an existing file with
                  // replace=false
    } step;
    int code = 0;
    std::string path;  // the temporary sibling for create, write and sync; else the target
};

// "<folder>/<stem>.tmp.<hex>": the stem is the name without its last extension (a leading
// dot starts a hidden name, not an extension).
std::string temporary_sibling(const std::string& path, std::string_view hex);

// Writes `bytes` to a new 0600 temporary sibling named with `hex` and publishes it at `path`.
// The target is untouched on every failure and the temporary file never stays behind.
std::optional<FileError> write_private_file(const std::string& path, std::string_view bytes,
                                            std::string_view hex,
                                            const PrivateFileOptions& options = {});

struct PrivateReadOptions {
    std::size_t max_bytes = 65536;
    bool require_owner = true;     // owned by our effective user
    bool others_may_read = false;  // group and others may read it (never write it)
    // For a file the user keeps (their ssh configuration, a program's settings): a link to
    // it is followed, and its mode is theirs to choose. What is opened must still be a
    // regular file within max_bytes, opened without blocking.
    bool follow_link = false;
    bool any_mode = false;
};

// For a file someone else keeps (the user's configuration, a package's installed files): read
// through links, whatever its mode and owner, but still only a regular file within max_bytes.
inline PrivateReadOptions kept_file_options(std::size_t max_bytes) {
    PrivateReadOptions options;
    options.max_bytes = max_bytes;
    options.require_owner = false;
    options.follow_link = true;
    options.any_mode = true;
    return options;
}

struct ReadError {
    enum class Step {
        open,    // open failed (ENOENT: missing; ELOOP: a symbolic link)
        unsafe,  // not a regular file, readable or writable by others, too large, foreign owner
        read,    // a read failed
        grown,   // more than max_bytes arrived while reading
    } step;
    int code = 0;
};

// The bytes of a private file (regular, no group or other bit, or no write bit with
// others_may_read, at most max_bytes), opened
// without following a symbolic link and without blocking on a FIFO.
std::optional<ReadError> read_private_file(const std::string& path, std::string& out,
                                           const PrivateReadOptions& options = {});

// Removes the folder `name` inside `parent` with all it holds, only when `name` is one path
// component and what stands there, the parent resolved, is a real folder (never a link) of
// our effective user. 0 when removed; ENOENT when absent; EINVAL for a name that is not one
// component; ENOTDIR when it is no real folder; EPERM for another owner; else the errno of
// the step that failed. A parent that is itself a link is not followed (ENOTDIR).
int remove_own_folder(const std::string& parent, const std::string& name);

}  // namespace quor_sys
