// Writing the holder's metadata file: a new 0600 temporary sibling, then one rename.
#include "holder/metadata_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "protocol/holder_request.hpp"

namespace quor_holder {

namespace fs = std::filesystem;

std::string metadata_temp_path(const std::string& path) {
    fs::path p(path);
    fs::path name = p.filename();
    std::string stem = name.has_extension() ? name.stem().string() : name.string();
    std::string file =
        stem + ".tmp." + quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4());
    return (p.parent_path() / file).string();
}

std::optional<std::string> write_metadata_file(const std::string& path,
                                               const quor_protocol::HolderMetadata& meta) {
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return "failed creating " + parent.string() + ": " + ec.message();
        ::chmod(parent.c_str(), 0700);
    }
    std::string text = quor_protocol::metadata_file_text(meta);
    std::string tmp = metadata_temp_path(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "failed writing " + tmp + ": " + std::strerror(errno);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string err = n == 0 ? "failed to write whole buffer" : std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return err;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return "failed renaming " + path + ": " + std::strerror(e);
    }
    return std::nullopt;
}

}  // namespace quor_holder
