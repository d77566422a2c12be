/*
 * Reads a transcript in two directions without loading it whole. readPage walks back from an
 * offset and gathers the newest messages, restorePage chains such pages until they match a
 * bookmark, and readLive goes forward from the cursor its last batch returned. Each read opens the
 * file through source.open and takes its size once. Lines are cut at newline bytes and handed to
 * the record parsers with their byte offset as message id, and that offset also bounds the next
 * older page. Between calls only the bookmark or cursor carries state.
 */
#include "conversation/TranscriptReader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "conversation/TranscriptImages.hpp"

namespace quorlex::conversation {

namespace {

using Kind = TranscriptReadError::Kind;

// The enum's number picks the text, so the array must keep the order of the kinds and grow with
// them.
[[noreturn]] void fail(Kind kind) {
    static constexpr const char* texts[] = {"The transcript can no longer be opened safely.",
                                            "The transcript changed under the reader.",
                                            "The transcript shrank while it was read.", "The read was cancelled."};
    throw TranscriptReadError(kind, texts[static_cast<int>(kind)]);
}

// The callback is optional, and calling an empty std::function would throw bad_function_call.
// readPage asks before each chunk and readLive before each piece of a line.
void checkCancelled(const TranscriptSource& source) {
    if (source.cancelled && source.cancelled()) fail(Kind::cancelled);
}

// Up to `length` bytes at `offset`.
std::string readAt(int fd, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t used = 0;
    while (used < length) {
        // pread may return fewer bytes than asked, so the loop goes on from `used`.
        const ssize_t n = ::pread(fd, bytes.data() + used, length - used, static_cast<off_t>(offset + used));
        if (n < 0 && errno == EINTR) continue;
        // The system's own read error, as it is: it says nothing about the file's identity.
        if (n < 0) throw std::system_error(errno, std::generic_category(), "reading the transcript");
        // At the end of the file the result is shorter than asked: readPage fails on that, while
        // readLive parses what it got.
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

// Only a resolved Codex transcript's user messages carry images.
const terminal::TerminalConversationHistory* imagesFrom(const TranscriptSource& source) {
    return source.history && source.dialect != TranscriptDialect::claude ? &*source.history : nullptr;
}

// Octal 022 holds the write bits of group and others: mode 0644 passes, while 0664 leaves 020 and
// makes reopen fail.
bool writableByOthers(const struct stat& status) { return (status.st_mode & 022) != 0; }

// The pieces of one line met from its end backwards; dropped once the line is too long.
struct BackwardLine {
    std::vector<std::string> pieces;
    std::size_t total = 0;
    void add(std::string_view piece) {
        total += piece.size();
        // The total keeps counting after the pieces are dropped, so later pieces of the same line
        // end here too and take still sees a line over the limit.
        if (total > transcriptLineLimit) {
            pieces.clear();
            return;
        }
        if (!piece.empty()) pieces.emplace_back(piece);
    }
    // Joins the pieces in reverse order of arrival: "c", "b", "a" gives "abc". Empty and too long
    // lines give nothing, but the state is reset in every case, ready for the line before.
    std::optional<std::string> take() {
        std::optional<std::string> line;
        if (total >= 1 && total <= transcriptLineLimit) {
            line.emplace();
            line->reserve(total);
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) *line += *it;
        }
        pieces.clear();
        total = 0;
        return line;
    }
};

}  // namespace

terminal::VerifiedFile reopen(const terminal::TerminalConversationHistory& history) {
    auto file = terminal::openVerified(history.url);
    if (!file) fail(Kind::noPermission);
    const auto revisions = terminal::transcriptFiles::registryRevisions(history.registry);
    if (!revisions) fail(Kind::noPermission);
    // The casts bring the stat fields to the widths the history stores, so that equal identities
    // compare equal.
    if (*revisions != history.registrations || static_cast<std::int32_t>(file->status.st_dev) != history.device ||
        static_cast<std::uint64_t>(file->status.st_ino) != history.inode || writableByOthers(file->status))
        fail(Kind::unknown);
    const auto header =
        terminal::transcriptFiles::readHeaderIdentifier(file->fd, static_cast<std::size_t>(history.headerSize));
    // A file rewritten in place keeps its inode, so the identifier in its header is compared as
    // well.
    if (!header || header->first != history.thread) fail(Kind::unknown);
    return std::move(*file);
}

TranscriptSource TranscriptSource::codex(const terminal::TerminalConversationHistory& history,
                                         TranscriptDialect dialect) {
    // The lambda holds its own copy of the history, so the source may outlive the argument. The
    // copy in the last field is what imagesFrom looks at.
    return {[history] { return reopen(history); }, dialect, history.device, history.inode, {}, history};
}

TranscriptSource TranscriptSource::file(const std::string& path, TranscriptDialect dialect) {
    TranscriptSource source{[path] {
                                auto file = terminal::openVerified(path);
                                if (!file) fail(Kind::noPermission);
                                return std::move(*file);
                            },
                            dialect, 0, 0, {}, std::nullopt};
    // Opened once here just to note the identity that restorePage compares with a bookmark. If
    // this fails, both numbers stay 0 and the error comes when open is called.
    if (const auto file = terminal::openVerified(path)) {
        source.device = static_cast<std::int32_t>(file->status.st_dev);
        source.inode = static_cast<std::uint64_t>(file->status.st_ino);
    }
    return source;
}

TranscriptPage readPage(const TranscriptSource& source, std::optional<std::uint64_t> before) {
    const auto file = source.open();
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    // A `before` past the end is lowered to the size. page.end reports the bound really used,
    // which is how restorePage notices a file shorter than its bookmark.
    std::uint64_t limit = std::min(before.value_or(size), size);
    TranscriptPage page;
    page.end = limit;
    std::vector<TranscriptMessage> newestFirst;
    BackwardLine line;
    const auto collect = [&](std::uint64_t id) {
        if (auto text = line.take())
            if (auto message = transcriptMessage(source.dialect, *text, id, imagesFrom(source)))
                newestFirst.push_back(std::move(*message));
    };
    while (limit > 0) {
        checkCancelled(source);
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(limit, transcriptChunk));
        const std::uint64_t start = limit - length;
        const std::string chunk = readAt(file.fd, start, length);
        // The range lies below the size taken at opening, so a short read means the file was cut
        // since.
        if (chunk.size() != length) fail(Kind::corrupt);
        std::size_t scanned = chunk.size();
        // The bytes between this newline and `scanned` are the line's start, and its later pieces
        // are already in `line`. With start 1000 and a newline at 41, the line begins at 1042. A
        // newline at 0 must end the scan, since 0 - 1 wraps to npos and would search from the
        // chunk's end again.
        for (std::size_t n = chunk.rfind('\n'); n != std::string::npos; n = n ? chunk.rfind('\n', n - 1) : std::string::npos) {
            line.add(std::string_view(chunk).substr(n + 1, scanned - n - 1));
            collect(start + n + 1);
            scanned = n;
            if (newestFirst.size() == transcriptPageMessages) {
                // Set only for a page filled before the start of the file. It is the offset of the
                // oldest message's line, so the next page ends right above it.
                page.earlier = start + n + 1;
                page.messages.assign(newestFirst.rbegin(), newestFirst.rend());
                return page;
            }
            if (n == 0) break;
        }
        // What precedes the chunk's first newline belongs to a line that may begin in the chunk
        // before, so it stays in `line`.
        line.add(std::string_view(chunk).substr(0, scanned));
        limit = start;
    }
    // The file's first line has no newline before it and is completed only here, with offset 0 as
    // its id.
    collect(0);
    page.messages.assign(newestFirst.rbegin(), newestFirst.rend());
    return page;
}

std::optional<TranscriptPage> restorePage(const TranscriptSource& source, const TranscriptBookmark& b) {
    if (b.device != source.device || b.inode != source.inode || b.count < 1 || b.first >= b.end ||
        !(b.position >= 0 && b.position <= 1))
        return std::nullopt;
    std::vector<TranscriptPage> pages;
    std::int64_t total = 0;
    std::optional<std::uint64_t> before = b.end;
    for (;;) {
        auto page = readPage(source, before);
        if (pages.empty() && page.end != b.end) return std::nullopt;
        total += static_cast<std::int64_t>(page.messages.size());
        const auto earlier = page.earlier;
        const auto oldest = page.messages.empty() ? std::nullopt : std::optional(page.messages.front().id);
        pages.push_back(std::move(page));
        // Both the oldest id and the count must fit. Pages fill to twelve, so a count of 24
        // matches after two full pages, but 20 only if the second stops at eight because it
        // reached the file's start.
        if (oldest && *oldest == b.first && total == b.count) break;
        // Ids only fall from page to page, so once `first` is reached or passed without a match,
        // none can follow.
        if (oldest && *oldest <= b.first) return std::nullopt;
        if (!earlier || total >= b.count) return std::nullopt;
        before = earlier;
    }
    TranscriptPage out;
    out.earlier = pages.back().earlier;
    out.end = b.end;
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        out.messages.insert(out.messages.end(), it->messages.begin(), it->messages.end());
    return out;
}

LiveBatch readLive(const TranscriptSource& source, const std::optional<LiveCursor>& after) {
    const auto file = source.open();
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    LiveBatch batch;
    auto& cursor = batch.cursor;
    if (!after) {
        if (size > transcriptChunk) {
            const std::uint64_t tail = size - transcriptChunk;
            // The window starts one byte before the tail, so a line that begins exactly at the
            // tail is kept: its newline is at index 0. For a size of 600000 the tail is 75712, and
            // a newline at index 10 gives offset 75722.
            const std::string window = readAt(file.fd, tail - 1, transcriptChunk + 1);
            const auto newline = window.find('\n');
            if (newline != std::string::npos) {
                cursor.offset = tail - 1 + newline + 1;
            } else {
                // The whole window is inside one line whose start was not read, so its rest is
                // skipped up to the next newline.
                cursor.offset = tail;
                cursor.skippingOversizedLine = true;
            }
            // The view opens with the messages just before the live window.
            TranscriptSource events = source;
            events.dialect = source.dialect == TranscriptDialect::claude ? TranscriptDialect::claude
                                                                         : TranscriptDialect::codexEvents;
            batch.messages = readPage(events, cursor.offset).messages;
        }
    } else {
        cursor = *after;
        // The second test keeps the subtraction below from wrapping under zero.
        if (size < cursor.offset || (!cursor.boundary.empty() && cursor.offset < cursor.boundary.size()))
            fail(Kind::unknown);
        // The bytes before the offset must still be those seen last time; otherwise the file was
        // rewritten, not just extended.
        if (!cursor.boundary.empty() &&
            readAt(file.fd, cursor.offset - cursor.boundary.size(), cursor.boundary.size()) != cursor.boundary)
            fail(Kind::unknown);
    }
    const std::string chunk =
        readAt(file.fd, cursor.offset, static_cast<std::size_t>(std::min<std::uint64_t>(size - cursor.offset, transcriptChunk)));
    for (std::size_t pos = 0; pos < chunk.size();) {
        checkCancelled(source);
        const auto newline = chunk.find('\n', pos);
        const auto piece = std::string_view(chunk).substr(pos, (newline == std::string::npos ? chunk.size() : newline) - pos);
        bool appended = false;
        if (!cursor.skippingOversizedLine) {
            if (cursor.fragment.size() + piece.size() <= transcriptLineLimit) {
                cursor.fragment += piece;
                appended = true;
            } else {
                cursor.fragment.clear();
                cursor.fragment.shrink_to_fit();
                cursor.skippingOversizedLine = true;
            }
        }
        cursor.offset += piece.size();
        // The unfinished line waits in the fragment, and the offset already counts its bytes, so
        // the next read continues right after them.
        if (newline == std::string::npos) break;
        if (appended && !cursor.fragment.empty()) {
            // The fragment holds the line from its first byte, across reads: 30 bytes carried to
            // offset 100 plus a piece of 20 give 120 - 50 = 70, the line's start.
            const std::uint64_t id = cursor.offset - cursor.fragment.size();
            if (source.dialect == TranscriptDialect::claude) {
                if (auto m = claudeMessage(cursor.fragment, id)) batch.messages.push_back(std::move(*m));
            } else {
                auto line = eventMessage(cursor.fragment, id, imagesFrom(source));
                if (line.message) batch.messages.push_back(std::move(*line.message));
                // The last activity in the batch wins; without one the field stays unset, which
                // means no news rather than ready.
                if (line.activity) batch.activity = line.activity;
            }
        }
        cursor.fragment.clear();
        cursor.skippingOversizedLine = false;
        cursor.offset += 1;
        pos = newline + 1;
    }
    if (!chunk.empty()) {
        // Tops up a short chunk with the end of the old boundary: 50 new bytes keep 78 old ones,
        // 128 together.
        const std::size_t keep = chunk.size() >= liveBoundary ? 0 : std::min(cursor.boundary.size(), liveBoundary - chunk.size());
        std::string boundary = cursor.boundary.substr(cursor.boundary.size() - keep);
        boundary += chunk.substr(chunk.size() - std::min(chunk.size(), liveBoundary));
        cursor.boundary = std::move(boundary);
    }
    // Measured against the size at opening, so bytes appended during the read wait for the next
    // call.
    batch.caughtUp = cursor.offset == size;
    return batch;
}

}  // namespace quorlex::conversation
