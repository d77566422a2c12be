// Writing the holder's metadata file: a new 0600 temporary sibling, then one rename.
#include "holder/metadata_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "protocol/holder_request.hpp"
#include "sys/private_files.hpp"

namespace quor_holder {

namespace fs = std::filesystem;

std::optional<std::string> write_metadata_file(const std::string& path,
                                               const quor_protocol::HolderMetadata& meta) {
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        quor_sys::PrivateDirOptions options;
        options.existing = quor_sys::PrivateDirOptions::Existing::any_folder;
        options.narrow = quor_sys::PrivateDirOptions::Narrow::unless_private;
        auto err = quor_sys::make_private_dir(parent.string(), options);
        if (err && err->step != quor_sys::DirError::Step::narrow)
            return "failed creating " + parent.string() + ": " + std::strerror(err->code);
    }
    quor_sys::PrivateFileOptions options;
    options.refuse_link = false;  // the rename replaces a link itself, never its target
    options.sync = false;
    std::string hex = quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4());
    auto err =
        quor_sys::write_private_file(path, quor_protocol::metadata_file_text(meta), hex, options);
    if (!err) return std::nullopt;
    switch (err->step) {
        case quor_sys::FileError::Step::create:
            return "failed writing " + err->path + ": " + std::strerror(err->code);
        case quor_sys::FileError::Step::publish:
            return "failed renaming " + path + ": " + std::strerror(err->code);
        default:
            return err->code < 0 ? std::string("failed to write whole buffer")
                                 : std::string(std::strerror(err->code));
    }
}

std::string metadata_temp_path(const std::string& path) {
    return quor_sys::temporary_sibling(
        path, quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4()));
}

}  // namespace quor_holder
