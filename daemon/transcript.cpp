// Provider transcripts: finding the one file of a session, paging it backwards, loading an
// image of a message, and counting its tokens.
#include "daemon/transcript.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>

#include "sys/fd.hpp"

namespace quord {

namespace {

using quor_sys::Fd;

// The block size, 524288 bytes, in which pages are read backwards and usage is read forwards.
// Records may cross a block's edge, so both readers carry the unfinished piece over.
constexpr std::size_t kChunk = 512u << 10;
// The longest Codex header record that is parsed, 131072 bytes. A longer one counts as no header,
// so it gives neither a folder nor a conversation id.
constexpr std::size_t kMaxHeader = 128u << 10;

// Builds the error without throwing it; the caller writes the throw.
RpcError unavailable(const std::string& why) {
    return RpcError(error_code::history_unavailable, why);
}

// A file of ours that nobody else may write: the only kind of transcript we read.
bool trustworthy(const struct stat& st) {
    // The mask 022 holds the write bits of group and others: mode 0644 passes, while 0664 leaves
    // 020 and is refused. Links, folders, pipes and devices fail the regular file test.
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 022) == 0;
}

// The folder itself, with no symbolic link on the way to it.
bool plainFolder(const std::string& dir) {
    // The resolved path must equal the given one letter for letter, so a path with a link, a dot
    // part or a trailing slash is refused as well. The buffer comes from malloc and is freed here.
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) return false;
    const bool same = dir == real;
    std::free(real);
    struct stat st {};
    return same && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Opened without waiting: a FIFO or device put there must never hold up a reader.
std::size_t openTranscript(const TranscriptFile& file, int& fdOut, struct stat& st) {
    // O_NOFOLLOW refuses a link only in the last part of the path. The checks after it use fstat
    // on the open descriptor, so they hold for the very file that is read, even if the name is
    // given to another file meanwhile.
    int fd = ::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw unavailable("the session's transcript cannot be opened");
    if (::fstat(fd, &st) != 0 || !trustworthy(st)) {
        ::close(fd);
        throw unavailable("the session's transcript is not a private regular file");
    }
    // From here the descriptor belongs to the caller, who wraps it in Fd; on the failing paths it
    // was never handed out. The size returned is a snapshot, and bytes appended later are left for
    // the next call.
    fdOut = fd;
    return static_cast<std::size_t>(st.st_size);
}

std::size_t openTranscript(const TranscriptFile& file, int& fdOut) {
    struct stat st {};
    return openTranscript(file, fdOut, st);
}

// pread may return fewer bytes than asked, hence the loop. An error or an early end of file gives
// false, so true means that all n bytes are there. The descriptor's own position is not moved.
bool readAt(int fd, char* buf, std::size_t n, std::size_t offset) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// The record starting at `offset`, without its line feed; absent when longer than the cap.
std::optional<std::string> recordAt(int fd, std::size_t offset, std::size_t size,
                                    std::size_t cap = kMaxTranscriptRecord) {
    std::string out;
    char buf[65536];
    while (offset < size) {
        std::size_t n = std::min(sizeof buf, size - offset);
        if (!readAt(fd, buf, n, offset)) return std::nullopt;
        const char* nl = static_cast<const char*>(std::memchr(buf, '\n', n));
        const std::size_t take = nl ? static_cast<std::size_t>(nl - buf) : n;
        // Tested before the append, so the buffer never grows past the cap, however long the
        // record is.
        if (out.size() + take > cap) return std::nullopt;
        out.append(buf, take);
        if (nl) return out;
        offset += n;
    }
    return std::nullopt;  // no line feed yet: the record is still being written
}

// A missing key and a value that is no string both read as empty text, so callers need to test
// only for that.
std::string text(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Claude Code names a project's folder after its path, every other character a dash.
std::string claudeProjectFolder(const std::string& cwd) {
    // For example, /home/me/my_app becomes -home-me-my-app: the slashes and the underscore each
    // turn into a dash.
    std::string out = cwd;
    for (char& c : out)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    return out;
}

std::vector<std::string> jsonlFiles(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (auto* e = ::readdir(d)) {
        std::string name = e->d_name;
        // The length test leaves out a file named just .jsonl, which has no name before its
        // ending.
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0)
            out.push_back(dir + "/" + name);
    }
    ::closedir(d);
    // readdir gives names in no fixed order; sorting makes the result the same on each call.
    std::sort(out.begin(), out.end());
    return out;
}

// A file counts when no other session has taken it and its last write is not older than the
// session's start. Both times are whole seconds, so a write in the starting second still counts.
bool writtenDuring(const std::string& path, const TranscriptOwner& owner) {
    struct stat st {};
    if (std::find(owner.taken.begin(), owner.taken.end(), path) != owner.taken.end()) return false;
    if (::lstat(path.c_str(), &st) != 0 || !trustworthy(st)) return false;
    return st.st_mtime >= owner.startedAt;
}

// Uses local time, not UTC, to form a path such as 2025/03/01. Its ten characters fit the buffer.
std::string dayFolder(std::int64_t when) {
    std::time_t t = static_cast<std::time_t>(when);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
    return buf;
}

}  // namespace

namespace {
// What stands between the first <tag> and the </tag> after it.
std::optional<std::string> taggedText(const std::string& text, const std::string& tag) {
    // The closing tag is searched only behind the opening one, so a stray closing tag before it
    // does no harm. An empty element gives empty text, which differs from no result.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const auto start = text.find(open);
    if (start == std::string::npos) return std::nullopt;
    const auto end = text.find(close, start + open.size());
    if (end == std::string::npos) return std::nullopt;
    return text.substr(start + open.size(), end - start - open.size());
}
}  // namespace

// Reduces one record to role, text and image count, or to nothing when it is not part of the
// conversation. The message's id stays unset here, because only the page reader knows the record's
// offset.
std::optional<TranscriptMessage> transcriptMessageOf(const std::string& line,
                                                     TranscriptDialect dialect) {
    // Parsing without exceptions turns broken JSON into a discarded value, which is no object and
    // so ends here like any other record that is not understood.
    auto j = Json::parse(line, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    TranscriptMessage m;
    const Json* content = nullptr;
    if (dialect == TranscriptDialect::claude) {
        const std::string type = text(j, "type");
        if (type != "user" && type != "assistant") return std::nullopt;
        if (j.value("isMeta", false) || j.value("isSidechain", false)) return std::nullopt;
        auto msg = j.find("message");
        if (msg == j.end() || !msg->is_object()) return std::nullopt;
        m.role = text(*msg, "role");
        auto c = msg->find("content");
        if (c == msg->end()) return std::nullopt;
        // Plain text content is taken as it stands and leaves the pointer null, which skips the
        // block loop below. Content of another kind must prove to be an array there.
        if (c->is_string()) {
            m.text = c->get<std::string>();
        } else {
            content = &*c;
        }
    } else {
        if (text(j, "type") != "response_item") return std::nullopt;
        auto p = j.find("payload");
        if (p == j.end() || !p->is_object()) return std::nullopt;
        // The agent's tool calls show as a line each, as Claude Code's do.
        if (const std::string item = text(*p, "type"); item == "function_call" || item == "custom_tool_call") {
            // A tool call is a record without content blocks, so it must return before the content
            // is looked up. A call named exec_command reads as that name in backquotes, one
            // without a name as tool.
            m.role = "assistant";
            m.text = "`" + (text(*p, "name").empty() ? std::string("tool") : text(*p, "name")) + "`";
            if (auto ts = text(j, "timestamp"); !ts.empty()) m.timestamp = ts;
            return m;
        }
        if (text(*p, "type") != "message") return std::nullopt;
        m.role = text(*p, "role");
        auto c = p->find("content");
        if (c == p->end()) return std::nullopt;
        content = &*c;
    }
    // Messages of roles other than these two, such as instructions to the model, are dropped for
    // both dialects.
    if (m.role != "user" && m.role != "assistant") return std::nullopt;
    if (content) {
        if (!content->is_array()) return std::nullopt;
        std::vector<std::string> pieces;
        for (const auto& block : *content) {
            if (!block.is_object()) continue;
            const std::string type = text(block, "type");
            if (type == "text" || type == "input_text" || type == "output_text")
                pieces.push_back(text(block, "text"));
            else if (type == "image" || type == "input_image")
                ++m.imageCount;
            // The agent's tool calls show as a line each, so a reader sees what it did.
            else if (type == "tool_use" && dialect == TranscriptDialect::claude && m.role == "assistant")
                pieces.push_back("`" + (text(block, "name").empty() ? std::string("tool") : text(block, "name")) + "`");
        }
        // A user record that holds nothing but tool results has no text and no image and is left
        // out here. One with an image alone is kept, with empty text.
        if (pieces.empty() && m.imageCount == 0) return std::nullopt;  // tool traffic
        // The line feed goes between pieces and not after the last one, so a text block and a Bash
        // call read as two lines.
        for (std::size_t i = 0; i < pieces.size(); ++i) m.text += (i ? "\n" : "") + pieces[i];
    }
    // Codex puts its instructions and environment in user records of their own.
    if (dialect == TranscriptDialect::codex && m.role == "user" &&
        (m.text.rfind("<environment_context>", 0) == 0 ||
         m.text.rfind("<user_instructions>", 0) == 0))
        return std::nullopt;
    // Claude Code records a command typed at its prompt ("/clear") in tags, and its output
    // in a record of its own: the command reads as typed, its output not at all.
    if (dialect == TranscriptDialect::claude && m.role == "user") {
        // Only a record that begins with the tag is treated so; a prompt that merely mentions it
        // further on stays as typed. The command tag below follows the same rule.
        if (m.text.rfind("<local-command-stdout>", 0) == 0) return std::nullopt;
        if (auto command = m.text.rfind("<command-name>", 0) == 0 ? taggedText(m.text, "command-name")
                                                                   : std::nullopt) {
            const auto args = taggedText(m.text, "command-args");
            // A command /model with the arguments fast reads as "/model fast". With empty or
            // absent arguments no trailing space is added.
            m.text = *command + (args && !args->empty() ? " " + *args : std::string());
        }
    }
    if (auto ts = text(j, "timestamp"); !ts.empty()) m.timestamp = ts;
    // The count must not exceed what readTranscriptImage accepts, since it refuses an index of
    // kMaxMessageImages or more.
    m.imageCount = std::min<std::int64_t>(m.imageCount, kMaxMessageImages);
    return m;
}

namespace {

// Reads digits only: no sign, no space, not empty. Nineteen digits stay below the largest 64-bit
// value, so the sum cannot overflow. Cursors, image ids and child process ids all pass through
// here.
std::optional<std::size_t> offsetText(const std::string& s) {
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::size_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// Which file a cursor was read from: its device and inode.
std::string fileTag(const struct stat& st) {
    char buf[40];
    // Two numbers of at most 16 hex digits, the dot and the final zero take 34 bytes, which fit
    // the buffer.
    std::snprintf(buf, sizeof buf, "%llx.%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return buf;
}

// An offset is the start of a record when it is 0 or follows a line feed. An offset equal to the
// size is allowed: it is the place just behind the last whole record.
bool lineStart(int fd, std::size_t offset, std::size_t size) {
    if (offset == 0) return true;
    if (offset > size) return false;
    char c = 0;
    return readAt(fd, &c, 1, offset - 1) && c == '\n';
}

// Takes the usual alphabet and the one for URLs, which differ in the last two characters. Padding
// and anything else give -1, which ends the decoding.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// The first bytes of base64 text, enough to tell an image's kind.
std::string base64Prefix(const std::string& data, std::size_t bytes) {
    std::string out;
    int bits = 0, value = 0;
    for (char c : data) {
        int v = base64Value(c);
        if (v < 0) break;
        // Each character adds six bits, and a byte leaves as soon as eight are there. For iVBO the
        // values are 34, 21, 1 and 14: after the second, 12 bits hold 0x895, so 0x89 goes out and
        // 4 bits stay. The four characters together give the bytes 89 50 4e.
        value = (value << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xff));
            if (out.size() == bytes) break;
        }
    }
    return out;
}

std::string imageKind(const std::string& head) {
    if (head.rfind("\x89PNG\r\n\x1a\n", 0) == 0) return "image/png";
    if (head.rfind("\xff\xd8\xff", 0) == 0) return "image/jpeg";
    if (head.rfind("GIF8", 0) == 0) return "image/gif";
    // A WebP file has its length between the two marks, in bytes 4 to 7, so twelve bytes are
    // needed to tell it. That is why the caller decodes that many.
    if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0)
        return "image/webp";
    return "";
}

// The rollout's header record names the folder `cwd`.
bool codexHeaderNames(const std::string& path, const std::string& cwd) {
    // Any doubt answers false: a file that cannot be opened, a header that is unfinished, too long
    // or of another type, or a folder that is not written exactly as in the owner's record.
    int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return false;
    Fd fd(raw);
    struct stat st {};
    if (::fstat(raw, &st) != 0 || !trustworthy(st)) return false;
    const auto header = recordAt(raw, 0, static_cast<std::size_t>(st.st_size), kMaxHeader);
    if (!header) return false;
    const auto j = Json::parse(*header, nullptr, false);
    if (!j.is_object() || text(j, "type") != "session_meta") return false;
    const auto p = j.find("payload");
    return p != j.end() && p->is_object() && text(*p, "cwd") == cwd;
}

}  // namespace

// ---- Finding ------------------------------------------------------------------------------

TranscriptFile findTranscript(const TranscriptOwner& owner) {
    // Collects every file that could belong to the session and accepts the result only when there
    // is exactly one. None and several are separate errors, so a caller can tell them apart.
    std::vector<std::string> found;
    TranscriptFile file;
    if (owner.provider == "claude") {
        file.dialect = TranscriptDialect::claude;
        const std::string dir = owner.home + "/projects/" + claudeProjectFolder(owner.cwd);
        if (plainFolder(dir))
            for (const auto& path : jsonlFiles(dir))
                if (writtenDuring(path, owner)) found.push_back(path);
    } else if (owner.provider == "codex") {
        file.dialect = TranscriptDialect::codex;
        // A session's file lies under the day it began; one begun near midnight may carry
        // the next day's date.
        std::vector<std::string> days{dayFolder(owner.startedAt)};
        // A session begun at 23:30 looks in two day folders, because an hour later is the next
        // date. One begun at 10:00 gets the same folder twice and keeps one, so no file is found
        // double.
        if (auto next = dayFolder(owner.startedAt + 3600); next != days[0]) days.push_back(next);
        for (const auto& day : days) {
            const std::string dir = owner.home + "/sessions/" + day;
            if (!plainFolder(dir)) continue;
            for (const auto& path : jsonlFiles(dir))
                if (path.find("/rollout-") != std::string::npos && writtenDuring(path, owner) &&
                    codexHeaderNames(path, owner.cwd))
                    found.push_back(path);
        }
    } else {
        // Another provider's name is an error at once, before any folder is looked at.
        throw unavailable("this session keeps no conversation transcript");
    }
    if (found.empty()) throw unavailable("no transcript of this session was found");
    // Two sessions of one folder at once: reading either could show the other's conversation.
    if (found.size() > 1)
        throw RpcError(error_code::history_ambiguous,
                       "several transcripts could be this session's; none is read");
    file.path = found.front();
    return file;
}

// ---- The transcript a running agent writes now ------------------------------------------

namespace {

constexpr std::size_t kMaxProcessRecord = 64u << 10;
// The bound includes the first process. It keeps the walk finite when a process has very many
// descendants.
constexpr std::size_t kMaxTreeProcesses = 64;

// A small file of ours, read whole without waiting; none when it is anything else.
std::optional<std::string> smallFile(const std::string& path, std::size_t cap) {
    // Opened and checked like a transcript, but every failure means no result instead of an error,
    // as the live lookup may find nothing in the ordinary course of things.
    int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    Fd fd(raw);
    struct stat st {};
    if (::fstat(raw, &st) != 0 || !trustworthy(st) || static_cast<std::size_t>(st.st_size) > cap)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(st.st_size), '\0');
    // If the file shrinks after fstat, the read comes up short and gives no result, so half a
    // record is never parsed. An empty file skips the read, and its empty text is then no JSON
    // object.
    if (!out.empty() && !readAt(raw, out.data(), out.size(), 0)) return std::nullopt;
    return out;
}

// A file of /proc, which tells no size: read to its end, at most `cap` bytes.
std::optional<std::string> procFile(const std::string& path, std::size_t cap) {
    // Files here belong to the kernel's view of a process, so the ownership and mode checks made
    // elsewhere do not apply.
    int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    Fd fd(raw);
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(raw, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        // Text over the cap gives no result instead of a shortened one, since a cut list could end
        // in half a number.
        if (out.size() + static_cast<std::size_t>(n) > cap) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The process's start time in clock ticks since boot (the 22nd field of its stat).
std::optional<std::string> processStart(int pid) {
    const auto stat = procFile("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return std::nullopt;
    // The second field is the command's name in parentheses and may itself hold spaces and
    // parentheses. Only the last closing one surely ends it.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Two characters on, past the parenthesis and a space, begins field 3. The loop then steps
    // over 19 spaces, which puts the position at field 22.
    std::size_t pos = close + 2;
    for (int field = 3; field < 22 && pos < stat->size(); ++field) {
        pos = stat->find(' ', pos);
        if (pos == std::string::npos) return std::nullopt;
        ++pos;
    }
    const auto end = stat->find(' ', pos);
    return stat->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// The id becomes a file name. Without slashes and dots among its characters it cannot lead out of
// the project's folder.
bool conversationName(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           id.find_first_not_of("0123456789abcdefABCDEF-") == std::string::npos;
}

// A private regular file, reached without a symbolic link.
bool plainFile(const std::string& path) {
    // lstat looks at the name itself, so a link fails as no regular file. It says nothing of the
    // folders above, which is why callers check the folder with plainFolder too.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && trustworthy(st);
}

// The program keeps a small record per process, named after its pid, that tells which conversation
// it is in. Each claim in it is checked against the process and the owner before a path is built
// from it.
std::optional<TranscriptFile> liveClaudeTranscript(const TranscriptOwner& owner, int pid) {
    const auto record = smallFile(owner.home + "/sessions/" + std::to_string(pid) + ".json", kMaxProcessRecord);
    if (!record) return std::nullopt;
    const auto j = Json::parse(*record, nullptr, false);
    // The record must repeat the pid of its own file name and name the session's folder. A pid
    // that is absent or no whole number fails before it is read as one.
    if (!j.is_object() || !j.contains("pid") || !j["pid"].is_number_integer() || j["pid"].get<std::int64_t>() != pid ||
        text(j, "cwd") != owner.cwd)
        return std::nullopt;
    // A record left by an earlier process of the same pid names another conversation.
    if (const auto start = text(j, "procStart"); !start.empty() && processStart(pid) != start) return std::nullopt;
    const std::string id = text(j, "sessionId");
    if (!conversationName(id)) return std::nullopt;
    const std::string dir = owner.home + "/projects/" + claudeProjectFolder(owner.cwd);
    const std::string path = dir + "/" + id + ".jsonl";
    // The record may name a conversation whose file has not been created yet; that also ends here,
    // with no result.
    if (!plainFolder(dir) || !plainFile(path)) return std::nullopt;
    return TranscriptFile{path, TranscriptDialect::claude};
}

// The process and its descendants, breadth first, at most kMaxTreeProcesses.
std::vector<int> processTree(int pid) {
    std::vector<int> tree{pid};
    // The list grows while it is walked: each process appends its children at the end, which gives
    // the breadth first order. An index is used because growing the vector would invalidate
    // iterators.
    for (std::size_t i = 0; i < tree.size() && tree.size() < kMaxTreeProcesses; ++i) {
        const std::string p = std::to_string(tree[i]);
        const auto children = procFile("/proc/" + p + "/task/" + p + "/children", 4096);
        // The process may have ended since it was listed. It stays in the tree without children,
        // and the walk goes on with the next.
        if (!children) continue;
        std::size_t pos = 0;
        while (pos < children->size() && tree.size() < kMaxTreeProcesses) {
            // The list reads like "12 15 ": each word ends at a space, and after the last one the
            // position equals the size, which stops the loop.
            const auto end = children->find(' ', pos);
            const auto word = children->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            // The upper bound is tested before the cast, so a number too large for an int is left
            // out instead of changing its value.
            if (const auto n = offsetText(word); n && *n > 0 && *n < INT_MAX) tree.push_back(static_cast<int>(*n));
            if (end == std::string::npos) break;
            pos = end + 1;
        }
    }
    return tree;
}

// Finds the rollout by what the agent's processes hold open: every descriptor of the process tree
// is a link in /proc, and those leading to a rollout under the sessions folder are gathered.
// Several processes may hold the same file, so each path is kept once.
std::optional<TranscriptFile> liveCodexTranscript(const TranscriptOwner& owner, int pid) {
    const std::string sessions = owner.home + "/sessions/";
    std::vector<std::string> open;
    for (const int member : processTree(pid)) {
        const std::string fds = "/proc/" + std::to_string(member) + "/fd";
        DIR* d = ::opendir(fds.c_str());
        if (!d) continue;
        while (auto* e = ::readdir(d)) {
            char target[PATH_MAX];
            const std::string link = fds + "/" + e->d_name;
            // readlink writes no final zero, so the path is built from the length it returns. The
            // entries for the folder itself and its parent are no links and fall out at the next
            // test.
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string path(target, static_cast<std::size_t>(n));
            if (path.rfind(sessions, 0) == 0 && path.find("/rollout-") != std::string::npos &&
                path.size() > 6 && path.compare(path.size() - 6, 6, ".jsonl") == 0 &&
                std::find(open.begin(), open.end(), path) == open.end())
                open.push_back(path);
        }
        ::closedir(d);
    }
    // Two open at once: the program itself is between conversations.
    if (open.size() != 1) return std::nullopt;
    // A slash is sure to be found, since every path kept here begins with the sessions folder.
    const auto slash = open.front().rfind('/');
    if (!plainFolder(open.front().substr(0, slash)) || !plainFile(open.front()) ||
        !codexHeaderNames(open.front(), owner.cwd))
        return std::nullopt;
    return TranscriptFile{open.front(), TranscriptDialect::codex};
}

}  // namespace

// Every doubt gives an absent result here, where findTranscript would throw. A pid of zero or less
// stands for no process and is not looked up.
std::optional<TranscriptFile> liveTranscript(const TranscriptOwner& owner, int pid) {
    if (pid <= 0) return std::nullopt;
    if (owner.provider == "claude") return liveClaudeTranscript(owner, pid);
    if (owner.provider == "codex") return liveCodexTranscript(owner, pid);
    return std::nullopt;
}

namespace {

// The id a Codex session's header record names (a whole record, without its line feed).
std::optional<std::string> headerConversationId(const std::string& header) {
    // The usage count passes lines gathered under another limit, so the header's own limit is
    // tested again here. Both ways to the id thus agree: a header of 200 KiB gives none by either.
    if (header.size() > kMaxHeader) return std::nullopt;
    auto j = Json::parse(header, nullptr, false);
    if (!j.is_object() || text(j, "type") != "session_meta" || !j.contains("payload") ||
        !j["payload"].is_object())
        return std::nullopt;
    // Only an id's own characters, since it goes on the program's command line.
    const std::string id = text(j["payload"], "id");
    if (id.empty() || id.size() > 64 ||
        id.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos)
        return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::string> transcriptConversationId(const TranscriptFile& file) {
    // Only Codex writes its id in a header record, so for the other dialect the file is not even
    // opened.
    if (file.dialect != TranscriptDialect::codex) return std::nullopt;
    int raw = -1;
    const std::size_t size = openTranscript(file, raw);
    Fd fd(raw);
    auto header = recordAt(fd.get(), 0, size, kMaxHeader);
    return header ? headerConversationId(*header) : std::nullopt;
}

// ---- Pages --------------------------------------------------------------------------------

TranscriptPage readTranscriptPage(const TranscriptFile& file,
                                  const std::optional<std::string>& before, std::size_t limit) {
    // Reads the file backwards from its end, or from the cursor, block by block, and cuts it into
    // records at the line feeds. Messages are gathered newest first and turned round at the end.
    int raw = -1;
    struct stat st {};
    const std::size_t size = openTranscript(file, raw, st);
    Fd fd(raw);
    const std::string tag = fileTag(st);
    // A limit of 0 becomes 1, so every page can take at least one message.
    limit = std::clamp<std::size_t>(limit, 1, kMaxPageMessages);
    std::size_t end = size;
    bool torn = false;
    if (before) {
        // "<offset>@<file>": a cursor of another file (the program began a new conversation,
        // or the file was replaced) would page into a conversation it was never part of.
        const auto at = before->find('@');
        // Without an @ there is no number either, so the check below throws before the tag is cut
        // out at a position that does not exist. Offset 0 is refused because a page that reaches
        // the start hands out no cursor.
        auto n = at == std::string::npos ? std::nullopt : offsetText(before->substr(0, at));
        if (!n || *n == 0)
            throw RpcError(error_code::invalid_params, "before is not a cursor of this transcript");
        if (before->substr(at + 1) != tag)
            throw RpcError(error_code::history_cursor_invalid,
                           "the conversation moved to another transcript; read it again from its newest page");
        // Catches a file that was cut shorter or rewritten under the same inode. Starting inside a
        // record would yield a broken one.
        if (!lineStart(fd.get(), *n, size))
            throw RpcError(error_code::history_cursor_invalid, "before is no longer a cursor of this transcript");
        end = *n;
    } else if (size > 0) {
        char last = 0;
        // A last byte other than a line feed means the newest record is still being written, and
        // it is left out. A page from a cursor needs no such test, since a cursor stands at the
        // start of a record.
        torn = readAt(fd.get(), &last, 1, size - 1) && last != '\n';
    }

    TranscriptPage page;
    std::vector<TranscriptMessage> newestFirst;
    std::string carry;  // the end of the record being gathered, as read so far
    bool skipping = false;
    // boundary is the start of the oldest record dealt with and becomes the next cursor. While it
    // still equals end, no record has been passed, and the scan budget may not stop the loop, or
    // the next page would begin at the same place again.
    std::size_t pos = end, scanned = 0, boundary = end;
    std::vector<char> buf(kChunk);
    bool full = false;
    // One whole record, starting at `start`; true once the page is full.
    auto take = [&](std::string_view line, std::size_t start) {
        // Moved for every record, also for those that are dropped, so the next page does not meet
        // them again.
        boundary = start;
        // The first record taken is the one at the file's end, so the flag concerns it alone and
        // is cleared at once. An unfinished record is not counted as oversized either.
        if (torn) {
            torn = false;
            skipping = false;
            return false;
        }
        if (skipping) {
            skipping = false;
            ++page.oversizedSkipped;
            return false;
        }
        if (line.empty()) return false;
        if (auto m = transcriptMessageOf(std::string(line), file.dialect)) {
            // The record's offset serves as the message's id. It stays the same while records are
            // appended, and an image's id begins with it.
            m->id = std::to_string(start);
            newestFirst.push_back(std::move(*m));
        }
        return newestFirst.size() >= limit;
    };
    // Past the budget the page answers with what it has, once it has moved at all.
    while (pos > 0 && !full && (scanned < kMaxPageScanBytes || boundary == end)) {
        const std::size_t n = std::min(kChunk, pos);
        pos -= n;
        scanned += n;
        if (!readAt(fd.get(), buf.data(), n, pos))
            throw unavailable("the session's transcript could not be read");
        std::size_t j = n;
        // For "ab", line feed, "cd", line feed, the scan starts with j at 6. The feed at 5 ends
        // the range and only sets j to 5. The feed at 2 gives the record "cd" at offset 3 and sets
        // j to 2. The "ab" left over has no feed before it and is taken after the loop.
        for (std::size_t i = n; i-- > 0 && !full;) {
            if (buf[i] != '\n') continue;
            if (i + 1 < end - pos) {  // skip the line feed that ends the range itself
                // The piece in this block and the part carried from later blocks make up the
                // record, so both lengths count. take gets no text then; the flag tells it to
                // count a skipped record.
                if (skipping || carry.size() + (j - i - 1) > kMaxTranscriptRecord) {
                    skipping = true;
                    full = take({}, pos + i + 1);
                } else {
                    // The carried text was read earlier but lies later in the file, so it goes
                    // behind the piece found now.
                    std::string line(buf.data() + i + 1, j - i - 1);
                    line += carry;
                    full = take(line, pos + i + 1);
                }
            }
            carry.clear();
            j = i;
        }
        if (full) break;
        if (!skipping) {
            // What is left in front of the first line feed belongs to a record that begins in an
            // earlier block. Once it is too long its text is dropped, and the blocks are passed
            // over until the line feed before it turns up.
            if (carry.size() + j > kMaxTranscriptRecord) {
                skipping = true;
                carry.clear();
            } else {
                // Inserted at the front, because each further block holds text that precedes what
                // was carried so far.
                carry.insert(0, buf.data(), j);
            }
        }
    }
    // The first record of the file has no line feed before it, so the loop never hands it over.
    // With the start reached, the boundary becomes 0 and the page has no cursor.
    if (!full && pos == 0) {
        if (skipping || !carry.empty()) take(carry, 0);
        boundary = 0;
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    page.messages = std::move(newestFirst);
    // Gets the whole file's size and not the page's end, so a prompt whose answers lie in a newer
    // page still gets its full turn.
    readPromptTurns(fd.get(), size, file.dialect, page.messages);
    if (boundary > 0) page.before = std::to_string(boundary) + "@" + tag;
    return page;
}

// ---- Images -------------------------------------------------------------------------------

TranscriptImage readTranscriptImage(const TranscriptFile& file, const std::string& id) {
    // The id is a record's offset and an image's place in it: 4096.1 is the second image of the
    // record at byte 4096. The offset part is the message id that readTranscriptPage gives.
    const auto dot = id.find('.');
    auto offset = dot == std::string::npos ? std::nullopt : offsetText(id.substr(0, dot));
    auto index = dot == std::string::npos ? std::nullopt : offsetText(id.substr(dot + 1));
    if (!offset || !index || *index >= kMaxMessageImages)
        throw RpcError(error_code::invalid_params, "image is not an image id of this conversation");
    int raw = -1;
    const std::size_t size = openTranscript(file, raw);
    Fd fd(raw);
    // An offset inside a record is refused, so text quoted within a message can never be parsed as
    // a record of its own.
    if (!lineStart(fd.get(), *offset, size))
        throw RpcError(error_code::invalid_params, "image is not an image id of this conversation");
    auto line = recordAt(fd.get(), *offset, size);
    // An unfinished or oversized record becomes a null value, finds no content below and ends as
    // an image not found.
    auto j = line ? Json::parse(*line, nullptr, false) : Json();
    const Json* content = nullptr;
    if (j.is_object()) {
        if (file.dialect == TranscriptDialect::claude && j.contains("message") &&
            j["message"].is_object() && j["message"].contains("content"))
            content = &j["message"]["content"];
        else if (j.contains("payload") && j["payload"].is_object() &&
                 j["payload"].contains("content"))
            content = &j["payload"]["content"];
    }
    std::size_t seen = 0;
    if (content && content->is_array()) {
        for (const auto& block : *content) {
            if (!block.is_object()) continue;
            const std::string type = text(block, "type");
            if (type != "image" && type != "input_image") continue;
            // Only image blocks are counted, in the order in which transcriptMessageOf counts
            // them, so index 0 is the first image whatever text stands before it.
            if (seen++ != *index) continue;
            std::string data, declared;
            if (type == "image" && block.contains("source") && block["source"].is_object()) {
                data = text(block["source"], "data");
                declared = text(block["source"], "media_type");
            } else {
                std::string url = text(block, "image_url");
                const auto comma = url.find(',');
                // Without a comma the head is empty, so the prefix test fails and no data is
                // taken. An ordinary web address ends the same way and is refused below.
                const std::string head = url.substr(0, comma == std::string::npos ? 0 : comma);
                if (head.rfind("data:", 0) == 0 && head.size() > 12 &&
                    head.compare(head.size() - 7, 7, ";base64") == 0) {
                    // The prefix takes 5 characters and the ending 7. For data:image/png;base64,
                    // which has 21, the 9 from position 5 are image/png.
                    declared = head.substr(5, head.size() - 12);
                    data = url.substr(comma + 1);
                }
            }
            // The bytes must be the image they say they are.
            if (data.empty() || imageKind(base64Prefix(data, 12)) != declared)
                throw RpcError(error_code::history_unavailable, "the image's data is not a readable image");
            // The data is handed on as the base64 text found in the record; only its first bytes
            // were decoded, for the check above.
            return {id, std::move(data)};
        }
    }
    throw RpcError(error_code::not_found, "no image " + id + " in this conversation");
}

// ---- Usage --------------------------------------------------------------------------------

namespace {

constexpr std::size_t kTailBytes = 256;

// FNV-1a of the bytes just before `offset`; 0 when they cannot be read.
std::uint64_t tailHash(int fd, std::size_t offset) {
    char buf[kTailBytes];
    // Near the start of the file there are fewer bytes to take, and at offset 0 none, which gives
    // the hash's starting value.
    const std::size_t n = std::min(offset, kTailBytes);
    if (n > 0 && !readAt(fd, buf, n, offset - n)) return 0;
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(buf[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Whether `scan` goes on in this file: the same file, neither cut shorter nor rewritten
// before where the count stopped.
bool sameFileAsScanned(int fd, const struct stat& st, const TranscriptUsageScan& scan) {
    // A file rewritten in place and grown keeps its inode and passes the size test; the hash of
    // the bytes before the old stopping place is what tells it apart. A plain append leaves those
    // bytes as they were, so the count goes on.
    const auto size = static_cast<std::size_t>(st.st_size);
    return scan.device == static_cast<std::uint64_t>(st.st_dev) &&
           scan.inode == static_cast<std::uint64_t>(st.st_ino) && scan.size <= size &&
           scan.offset <= scan.size && tailHash(fd, scan.offset) == scan.tailHash;
}

}  // namespace

// The scan carries the count from call to call: how far whole records were read, the sums, and the
// latest replies. Each call reads at most a budget of new bytes, so a caller repeats it until
// caughtUp is set.
TranscriptTokens readTranscriptUsage(const TranscriptFile& file, TranscriptUsageScan& scan,
                                     std::size_t budget) {
    int raw = -1;
    std::size_t size = 0;
    try {
        size = openTranscript(file, raw);
    } catch (const RpcError&) {
        scan = TranscriptUsageScan{};  // nothing it held stands for a file we cannot read
        throw;
    }
    Fd fd(raw);
    struct stat st {};
    ::fstat(fd.get(), &st);
    // A changed file starts from nothing, including the conversation id and the model, so figures
    // of the old content never mix with the new.
    if (!sameFileAsScanned(fd.get(), st, scan)) {
        scan = TranscriptUsageScan{};
        scan.device = static_cast<std::uint64_t>(st.st_dev);
        scan.inode = static_cast<std::uint64_t>(st.st_ino);
        scan.tailHash = tailHash(fd.get(), 0);
    }
    scan.size = size;
    using Reply = TranscriptUsageScan::Reply;
    // A negative number, a fraction, text or a missing key counts as 0, so one odd field does not
    // spoil the rest of the record.
    auto count = [](const Json& o, const char* key) -> std::uint64_t {
        auto it = o.find(key);
        return it != o.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
    };
    auto add = [&](const Reply& r, bool minus) {
        // The subtraction cannot go below zero, because it takes back only figures that were added
        // before.
        auto apply = [minus](std::uint64_t& to, std::uint64_t v) { to = minus ? to - v : to + v; };
        apply(scan.sum.input, r.input);
        apply(scan.sum.output, r.output);
        apply(scan.sum.cacheRead, r.cacheRead);
        apply(scan.sum.cacheWrite, r.cacheWrite);
    };
    // A reference into the scan, so the figures outlast this call. A step that meets no usage
    // record returns those of the step before.
    TranscriptTokens& out = scan.tokens;
    std::string line;
    auto record = [&] {
        if (line.empty()) return;
        // A plain text search spares the JSON parser the long records without figures. A false hit
        // costs only a parse, since the fields are checked again below.
        if (line.find("usage") == std::string::npos && line.find("token_count") == std::string::npos &&
            line.find("\"model\"") == std::string::npos)
            return;
        auto j = Json::parse(line, nullptr, false);
        if (!j.is_object()) return;
        if (file.dialect == TranscriptDialect::claude) {
            if (text(j, "type") != "assistant" || !j.contains("message") || !j["message"].is_object())
                return;
            const Json& m = j["message"];
            // A reply marked as synthetic names no model, so the last real name is kept.
            if (auto model = text(m, "model"); !model.empty() && model != "<synthetic>")
                out.model = model;
            auto u = m.find("usage");
            if (u == m.end() || !u->is_object()) return;
            std::string id = text(m, "id");
            // Each reply without an id gets a key of its own, so two of them add up and do not
            // replace each other.
            if (id.empty()) id = "#" + std::to_string(scan.anonymous++);
            const Reply r{count(*u, "input_tokens"), count(*u, "output_tokens"),
                          count(*u, "cache_read_input_tokens"),
                          count(*u, "cache_creation_input_tokens")};
            // A later record of the same reply replaces its figures.
            auto seen = std::find_if(scan.recent.rbegin(), scan.recent.rend(),
                                     [&](const auto& e) { return e.first == id; });
            // A streamed reply repeats its usage with growing figures. With 1 output token first
            // and 2 later, the 1 is taken off and the 2 added, so the sum grows by 2 and not by 3.
            if (seen != scan.recent.rend()) {
                add(seen->second, true);
                seen->second = r;
            } else {
                // Only the latest replies are kept for replacing, which bounds the memory. The
                // figures of the one dropped stay in the sum.
                if (scan.recent.size() == TranscriptUsageScan::kRecentReplies)
                    scan.recent.erase(scan.recent.begin());
                scan.recent.emplace_back(std::move(id), r);
            }
            add(r, false);
            out.any = true;
            out.input = scan.sum.input;
            out.output = scan.sum.output;
            out.cacheRead = scan.sum.cacheRead;
            out.cacheWrite = scan.sum.cacheWrite;
            out.total = out.input + out.output + out.cacheRead + out.cacheWrite;
        } else {
            const std::string type = text(j, "type");
            if (!j.contains("payload") || !j["payload"].is_object()) return;
            const Json& p = j["payload"];
            // Codex names the model in the record of a turn, apart from the token figures, so this
            // record changes the model and nothing else.
            if (type == "turn_context") {
                if (auto model = text(p, "model"); !model.empty()) out.model = model;
                return;
            }
            if (type != "event_msg" || text(p, "type") != "token_count") return;
            if (!p.contains("info") || !p["info"].is_object()) return;
            auto t = p["info"].find("total_token_usage");
            if (t == p["info"].end() || !t->is_object()) return;
            // These figures are running totals of the session, so they are assigned and not added.
            // The input includes the cached part: 10 input, 4 cached and 3 output tokens give
            // input 6, cache read 4 and output 3, which again make the total of 13.
            const std::uint64_t cached = count(*t, "cached_input_tokens");
            const std::uint64_t input = count(*t, "input_tokens");
            out.input = input > cached ? input - cached : 0;
            out.cacheRead = cached;
            out.output = count(*t, "output_tokens");
            out.reasoning = count(*t, "reasoning_output_tokens");
            // The fallback adds the full input, cached part included, and leaves the reasoning
            // tokens out.
            out.total = t->contains("total_tokens") ? count(*t, "total_tokens") : input + out.output;
            out.any = true;
        }
    };
    // A last record without its line feed is still being written: it is read again, whole,
    // by the next count. So is one a step's budget cut.
    budget = std::max(budget, kMinUsageStepBytes);
    // The rest is compared with the budget before anything is added, so a very large budget cannot
    // overflow the sum; it just reads to the end.
    const std::size_t until = size - scan.offset > budget ? scan.offset + budget : size;
    std::vector<char> buf(std::min(kChunk, until - scan.offset));
    // pos is how far bytes were read, scan.offset how far whole records were counted. They part
    // when a block ends inside a record.
    std::size_t pos = scan.offset;
    while (pos < until) {
        const std::size_t n = std::min(kChunk, until - pos);
        if (!readAt(fd.get(), buf.data(), n, pos))
            throw unavailable("the session's transcript could not be read");
        std::size_t start = 0;
        while (const void* nl = std::memchr(buf.data() + start, '\n', n - start)) {
            const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(nl) - buf.data());
            if (!scan.skipping) {
                // The line may already hold the record's beginning from earlier blocks, so the
                // piece is appended.
                line.append(buf.data() + start, i - start);
                // The offset is still 0 only for the file's first record, so this must come before
                // it moves on. A header that follows another record is not read, just as
                // transcriptConversationId would not read it.
                if (scan.offset == 0 && file.dialect == TranscriptDialect::codex)
                    scan.conversationId = headerConversationId(line);
                record();
            }
            line.clear();
            // The line feed ends an oversized record; the next one is read normally again.
            scan.skipping = false;
            start = i + 1;
            // Moves only past a whole record, so the next call starts at the beginning of one.
            scan.offset = pos + start;
        }
        // Too long a record is given up as soon as its gathered part passes the cap, without
        // waiting for its end, so the line's memory stays bounded.
        if (!scan.skipping && line.size() + (n - start) > kMaxTranscriptRecord) {
            scan.skipping = true;
            line.clear();
        } else if (!scan.skipping) {
            line.append(buf.data() + start, n - start);
        }
        pos += n;
        // Within a skipped record the offset moves along with the reading. The flag stays in the
        // scan, so the next step goes on inside that record and does not read it from its start
        // again.
        if (scan.skipping) scan.offset = pos;
    }
    // True once the reading reached the size seen at opening, even when an unfinished last record
    // leaves the offset short of it.
    scan.caughtUp = pos >= size;
    // Taken after the loop, because it must cover the bytes before the final offset, which is
    // where the next call checks them.
    scan.tailHash = tailHash(fd.get(), scan.offset);
    return out;
}

TranscriptTokens readTranscriptUsage(const TranscriptFile& file) {
    // A fresh scan counts from the first byte and is thrown away afterwards, so nothing is shared
    // between two such calls.
    TranscriptUsageScan scan;
    return readTranscriptUsage(file, scan);
}

}  // namespace quord
