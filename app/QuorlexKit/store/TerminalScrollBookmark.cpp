/*
 * Records where a terminal was scrolled back to and later finds the row to scroll to. Capturing
 * hashes the text at the top visible row; restoring hashes candidate rows the same way and
 * compares. Both go through digestAt, so any change to what it hashes makes bookmarks already
 * saved as JSON stop matching. The run of the session is checked before any text is compared.
 */
#include "store/TerminalScrollBookmark.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include "term/Terminal.hpp"

namespace quorlex::store {

// Two runs are equal only when every field copied here is equal, so a changed pid or current
// writer also makes a bookmark belong to another run.
std::optional<TerminalScrollBookmark::Incarnation> TerminalScrollBookmark::Incarnation::of(
    const SessionSnapshot& s) {
    // A start time of zero or below counts as not known.
    if (s.startedAt <= 0 || s.id.empty() || s.deviceId.empty()) return std::nullopt;
    Incarnation out;
    out.session = s.id;
    out.device = s.deviceId;
    out.kind = std::string(rawValue(s.kind));
    out.provider = s.provider;
    out.profile = s.profileId;
    if (s.currentWriter) {
        out.writerProvider = s.currentWriter->provider;
        out.writerProfile = s.currentWriter->profileId;
    }
    out.startedAt = s.startedAt;
    out.pid = s.pid;
    out.holderPid = s.holderPid;
    return out;
}

TerminalScrollBookmark::Incarnation TerminalScrollBookmark::Incarnation::fromJson(
    const Json& value) {
    ObjectReader in(value);
    Incarnation out;
    out.session = in.required<std::string>("session");
    out.device = in.required<std::string>("device");
    out.kind = in.required<std::string>("kind");
    out.provider = in.required<std::string>("provider");
    out.profile = in.required<std::string>("profile");
    out.writerProvider = in.optional<std::string>("writerProvider");
    out.writerProfile = in.optional<std::string>("writerProfile");
    out.startedAt = in.required<std::int64_t>("startedAt");
    out.pid = in.optional<std::int64_t>("pid");
    out.holderPid = in.optional<std::int64_t>("holderPid");
    return out;
}

OrderedJson TerminalScrollBookmark::Incarnation::toJson() const {
    ObjectWriter out;
    out.put("session", session).put("device", device).put("kind", kind).put("provider", provider);
    out.put("profile", profile)
        .putOptional("writerProvider", writerProvider)
        .putOptional("writerProfile", writerProfile);
    out.put("startedAt", startedAt).putOptional("pid", pid).putOptional("holderPid", holderPid);
    return out.take();
}

std::optional<std::string> TerminalScrollBookmark::digestAt(const term::Terminal& terminal,
                                                            std::size_t row) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool blank = true;
    // A row past the end of the buffer is hashed as empty text, so the last one or two rows still
    // get a digest.
    for (std::size_t r = row; r < row + 3; ++r) {
        const term::Line* line = terminal.bufferLine(r);
        const std::string text = line ? line->text() : std::string();
        if (text.find_first_not_of(" \t") != std::string::npos) blank = false;
        hash.addData(QByteArrayView(text.data(), qsizetype(text.size())));
        // The zero byte marks the row boundary: without it the rows "ab", "c" and "a", "bc" would
        // give the same digest.
        hash.addData(QByteArrayView("\0", 1));
    }
    // Rows of spaces and tabs alone give no digest, since empty areas could match in many places.
    if (blank) return std::nullopt;
    return hash.result().toStdString();
}

std::optional<TerminalScrollBookmark> TerminalScrollBookmark::capture(
    const term::Terminal& terminal, std::optional<Incarnation> incarnation) {
    if (!terminal.canScroll() || terminal.scrollPosition() >= 1) return std::nullopt;
    const std::size_t row = terminal.topVisibleRow();
    auto digest = digestAt(terminal, row);
    if (!digest) return std::nullopt;
    return TerminalScrollBookmark{std::move(incarnation), static_cast<std::int64_t>(row),
                                  std::move(*digest)};
}

std::optional<std::size_t> TerminalScrollBookmark::restoredRow(
    const term::Terminal& terminal, const std::optional<Incarnation>& current) const {
    // A bookmark saved without a run skips this check; one saved with a run also fails when the
    // current run is not known.
    if (incarnation && incarnation != current) return std::nullopt;
    // The row may come from JSON, and a negative one would turn into a huge index in the cast
    // below.
    if (!terminal.canScroll() || row < 0) return std::nullopt;
    const auto saved = static_cast<std::size_t>(row);
    // The saved row wins even if the same text also stands elsewhere. With row 120 saved and the
    // text now at row 100, this test fails and the scan below finds 100.
    if (terminal.bufferLine(saved) && digestAt(terminal, saved) == digest) return saved;
    std::optional<std::size_t> match;
    // Every row is hashed, also after a first match, because only a full pass shows that the match
    // is the only one.
    for (std::size_t r = 0; terminal.bufferLine(r); ++r) {
        if (digestAt(terminal, r) != digest) continue;
        // The same text twice: no way to tell which place the user meant.
        if (match) return std::nullopt;
        match = r;
    }
    return match;
}

TerminalScrollBookmark TerminalScrollBookmark::fromJson(const Json& value) {
    ObjectReader in(value);
    TerminalScrollBookmark out;
    out.incarnation = in.optional<Incarnation>("incarnation");
    out.row = in.required<std::int64_t>("row");
    const auto text = in.required<std::string>("digest");
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // A raw SHA-256 digest is 32 bytes long; text that decodes to another length could never equal
    // a computed digest.
    if (!decoded || decoded.decoded.size() != 32)
        throw DecodeError("digest is not a Base64 SHA-256 digest");
    out.digest = decoded.decoded.toStdString();
    return out;
}

OrderedJson TerminalScrollBookmark::toJson() const {
    ObjectWriter out;
    out.putOptional("incarnation", incarnation).put("row", row);
    // The digest is kept as raw bytes, which need not be valid UTF-8 as a JSON string must be,
    // hence the Base64.
    out.put("digest", QByteArray::fromStdString(digest).toBase64().toStdString());
    return out.take();
}

}  // namespace quorlex::store
