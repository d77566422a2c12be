/*
 * Answers a usage reader command either straight to the streams or as one JSON reply in a file the
 * requester has prepared. UsageReaderReply::accept() first checks the request folder, the reply
 * file and the request itself, then removes the request. runUsageReader() carries out the command,
 * collecting text with append() and ending with finish(), which writes the reply. Preflight is the
 * one command that yields a result; the rest end with a message and an exit code.
 */
#include "shell/UsageReader.hpp"

#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quorlex::shell {

namespace {

constexpr std::string_view usageMessage = "Use quor --usage-reader preflight to check setup.";
constexpr std::string_view refusedMessage =
    "The monitor needs its own permission to read or control a browser.";
constexpr std::string_view limitMessage = "The usage page exceeds the reply limit.";
constexpr std::string_view expiredMessage = "The observation request expired.";

bool isRefusedVerb(const std::string& verb) {
    for (const char* refused : {"display", "read", "reload", "raise", "activate", "click"}) {
        if (verb == refused) return true;
    }
    return false;
}

// The id becomes the last part of a folder path. Exactly 32 lowercase hex digits leave no room for
// a slash or a dot.
bool isRequestId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A private file of this user with one link: what the requester must have prepared.
bool isPrivateSingleFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
           info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Owns a descriptor and closes it on every return path. Copying is off because two owners would
// close the same number twice; a negative value from a failed open is left alone.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool folderIsPrivate(int folder) {
    struct stat info {};
    return ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

// Equal device and inode numbers show that the open output and reply.json in this folder are one
// file. A symbolic link under that name is looked at itself and so does not match.
bool replyFileIsOutput(int folder, int outputFd) {
    struct stat reply {}, output {};
    if (::fstatat(folder, "reply.json", &reply, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (::fstat(outputFd, &output) != 0) return false;
    return reply.st_dev == output.st_dev && reply.st_ino == output.st_ino &&
           isPrivateSingleFile(output);
}

std::optional<std::string> readRequestFile(int folder) {
    // O_NONBLOCK keeps the open from hanging if the name belongs to a pipe, and O_NOFOLLOW refuses
    // a link. The checks then use the open descriptor, so they concern the same file that is read.
    Fd file(::openat(folder, "request.json", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !isPrivateSingleFile(info))
        return std::nullopt;
    if (info.st_size < 1 || info.st_size > static_cast<off_t>(usageReaderRequestLimit))
        return std::nullopt;
    // One byte more than the limit, so a file that grows after fstat() shows up as a total that
    // differs from its recorded size, and the request is refused.
    std::string bytes(usageReaderRequestLimit + 1, '\0');
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (total != static_cast<std::size_t>(info.st_size)) return std::nullopt;
    bytes.resize(total);
    return bytes;
}

bool requestMatches(const std::string& bytes, const ReplyCommandLine& commandLine) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and fails the next test.
    const auto request = nlohmann::json::parse(bytes, nullptr, false);
    if (!request.is_object()) return false;
    const auto id = request.find("requestID");
    const auto deadline = request.find("deadlineMs");
    const auto arguments = request.find("arguments");
    if (id == request.end() || !id->is_string() || deadline == request.end() ||
        !deadline->is_number_integer() || arguments == request.end() || !arguments->is_array())
        return false;
    // The JSON library accepts unsigned numbers up to 64 bits. One above INT64_MAX would turn
    // negative when read as signed below, so it is refused here.
    if (deadline->is_number_unsigned() &&
        deadline->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    std::vector<std::string> texts;
    for (const auto& argument : *arguments) {
        if (!argument.is_string()) return false;
        texts.push_back(argument.get<std::string>());
    }
    return id->get<std::string>() == commandLine.requestId &&
           deadline->get<std::int64_t>() == commandLine.deadlineMs && texts == commandLine.arguments;
}

// write() may take part of the data or be interrupted by a signal, so it continues from the count
// already written. A result of zero counts as failure, which avoids an endless loop.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

int fail(std::string_view message, int exitCode, UsageReaderReply* reply, std::ostream& err) {
    if (reply) return reply->finish(exitCode, std::string(message));
    err << message << '\n';
    return exitCode;
}

}  // namespace

std::string usageReaderRequestFolder(const std::string& home, const std::string& requestId) {
    return home + "/.local/state/quor/usage-reader/requests/" + requestId;
}

// Checks run from the command line inwards: id and deadline, folder, reply file, request content.
// Any failure returns nullopt and leaves the request in place.
std::optional<UsageReaderReply> UsageReaderReply::accept(const ReplyCommandLine& commandLine,
                                                         const std::string& home, int outputFd,
                                                         Clock clock) {
    UsageReaderReply reply;
    reply.clock_ = clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); };
    reply.deadline_ = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(commandLine.deadlineMs));
    const auto remaining = reply.deadline_ - reply.clock_();
    if (!isRequestId(commandLine.requestId)) return std::nullopt;
    // The deadline must lie ahead, by at most 60 seconds.
    if (remaining <= std::chrono::nanoseconds(0) || remaining > std::chrono::seconds(60))
        return std::nullopt;
    const std::string folderPath = usageReaderRequestFolder(home, commandLine.requestId);
    Fd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || !folderIsPrivate(folder.get())) return std::nullopt;
    if (!replyFileIsOutput(folder.get(), outputFd)) return std::nullopt;
    const auto bytes = readRequestFile(folder.get());
    if (!bytes || !requestMatches(*bytes, commandLine)) return std::nullopt;
    // Removing the request makes it good for one use: a second call with the same id finds no
    // file. If the removal fails, the request is not accepted.
    if (::unlinkat(folder.get(), "request.json", 0) != 0) return std::nullopt;
    reply.requestId_ = commandLine.requestId;
    reply.outputFd_ = outputFd;
    return reply;
}

// Rounds up, so 2.3 seconds left give 3. A deadline already past gives 1 and not 0, which alarm()
// would take as a cancellation.
int UsageReaderReply::alarmSeconds() const {
    const double left = std::chrono::duration<double>(deadline_ - clock_()).count();
    return std::clamp(static_cast<int>(std::ceil(left)), 1, 60);
}

// Returns 0 while the reply is still open. Past the deadline or the size limit it finishes the
// reply with the text collected so far and returns a nonzero code, after which the caller must
// stop. The extra 1 in the count is the newline.
int UsageReaderReply::append(const std::string& text) {
    if (deadline_ - clock_() <= std::chrono::nanoseconds(0))
        return finish(12, std::string(expiredMessage));
    if (outputBytes_ + text.size() + 1 > usageReaderOutputLimit)
        return finish(11, std::string(limitMessage));
    outputBytes_ += text.size() + 1;
    output_ += text;
    output_ += '\n';
    return 0;
}

int UsageReaderReply::finish(int exitCode, const std::string& diagnostic) {
    // One reply is written at most. Later calls just hand back their own exit code, even if the
    // first write failed.
    if (finished_) return exitCode;
    finished_ = true;
    nlohmann::json object = {{"protocolVersion", 2},
                             {"requestID", requestId_},
                             {"exitCode", exitCode},
                             {"output", output_},
                             {"diagnostic", diagnostic}};
    std::string bytes;
    try {
        bytes = object.dump();
    } catch (const nlohmann::json::exception&) {
        return 1;  // output that is not UTF-8
    }
    return writeAll(outputFd_, bytes) ? exitCode : 1;
}

std::string usageReaderPreflight(bool chromeRunning) {
    // nlohmann::json keeps its keys sorted.
    return nlohmann::json{{"protocolVersion", 1},
                          {"chrome", chromeRunning},
                          {"accessibility", false}}
        .dump();
}

bool chromeIsRunning(const std::string& procRoot) {
    DIR* folder = ::opendir(procRoot.c_str());
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // Process folders are named by number; other entries are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(procRoot + "/" + name + "/comm");
        std::string command;
        // A process may end between the listing and this read; getline then fails and the search
        // goes on.
        if (std::getline(comm, command) && (command == "chrome" || command == "google-chrome")) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

int runUsageReader(const std::vector<std::string>& arguments, UsageReaderReply* reply,
                   UsageReaderStreams streams) {
    if (arguments == std::vector<std::string>{"preflight"}) {
        const std::string preflight = usageReaderPreflight(chromeIsRunning());
        if (!reply) {
            streams.out << preflight << '\n';
            return streams.out.good() ? 0 : 1;
        }
        // A nonzero result means append() has already finished the reply, so its code is passed
        // on.
        if (const int ended = reply->append(preflight)) return ended;
        return reply->finish(0, "");
    }
    if (!arguments.empty() && isRefusedVerb(arguments.front()))
        return fail(refusedMessage, 7, reply, streams.err);
    return fail(usageMessage, 2, reply, streams.err);
}

// Takes the home folder from the password entry of the effective user, not from the HOME variable.
// A missing or empty entry gives nullopt.
std::optional<std::string> accountHomeFolder() {
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
    return std::string(entry->pw_dir);
}

}  // namespace quorlex::shell
