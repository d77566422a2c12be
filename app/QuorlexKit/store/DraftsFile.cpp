/*
 * Checks that the drafts file can be read and decoded before anyone relies on it, and renames it
 * when it cannot. An absent or readable file gives an empty result; otherwise the result carries a
 * notice and says whether saving must stay off.
 */
#include "store/DraftsFile.hpp"

#include <cerrno>
#include <filesystem>
#include <map>

#include <QDateTime>

#include "model/JsonFields.hpp"
#include "sys/private_files.hpp"

namespace quorlex::store {

namespace {

// Whether the bytes are a drafts file as the restoration reads it.
bool readable(const std::string& bytes) {
    try {
        (void)decodeValue<std::map<std::string, std::string>>(Json::parse(bytes));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

DraftsFileCheck setAsideUnreadableDrafts(const std::string& path) {
    std::string bytes;
    quor_sys::PrivateReadOptions options;
    options.max_bytes = 16 * 1024 * 1024;
    if (const auto failed = quor_sys::read_private_file(path, bytes, options)) {
        // Only a missing file counts as absent; other read failures, such as denied permission, go
        // on to the rename.
        if (failed->step == quor_sys::ReadError::Step::open && failed->code == ENOENT) return {};
    } else if (readable(bytes)) {
        return {};
    }
    const std::filesystem::path file(path);
    std::filesystem::path aside = file;
    aside += ".unreadable-" +
             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    std::error_code error;
    // A rename may replace an existing file, so a taken name is refused first. symlink_status does
    // not follow links, so a dangling link counts as taken too.
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error)))
        error = std::make_error_code(std::errc::file_exists);
    else
        std::filesystem::rename(file, aside, error);
    if (error)
        return {"The composer drafts file " + file.string() +
                    " could not be read or moved aside; new drafts are not saved over it.",
                true};
    return {"The composer drafts file could not be read; it was kept as " + aside.filename().string() + ".",
            false};
}

}  // namespace quorlex::store
