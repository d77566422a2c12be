#include "store/TerminalAttachFrames.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

namespace quorlex::store {

namespace {

std::string sha256Hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::size_t linesBytes(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& line : lines) total += line.size();
    return total;
}

}  // namespace

void TerminalAttachFrames::remember(const SessionSnapshot& session, const Owner& owner,
                                    Grid grid) {
    if (!owner.matches(session) || session.endedAt) return;
    std::erase_if(recent_, [&](const Frame& frame) { return frame.owner == owner; });
    // An oversized frame takes the owner's older one with it: a stale frame is never shown
    // after a large change.
    if (session.ptyTail.empty() && session.screenLines.empty()) return;
    if (session.ptyTail.size() > maxTailBytes || linesBytes(session.screenLines) > maxLinesBytes)
        return;
    if (recent_.size() >= capacity) recent_.pop_front();
    recent_.push_back({owner, grid, session.ptyTail, session.screenLines, session.terminalModes,
                       session.lastOutputAt});
}

std::optional<SessionSnapshot> TerminalAttachFrames::frame(const SessionSnapshot& session,
                                                           const Owner& owner, Grid grid) const {
    if (!owner.matches(session) || session.endedAt) return std::nullopt;
    const auto found = std::find_if(recent_.rbegin(), recent_.rend(),
                                    [&](const Frame& frame) { return frame.owner == owner; });
    if (found == recent_.rend()) return std::nullopt;
    const Frame& frame = *found;
    if (frame.grid != grid || frame.modes != session.terminalModes ||
        frame.lines != session.screenLines)
        return std::nullopt;
    SessionSnapshot shown = session;
    shown.ptyTail = frame.tail;
    if (session.workspaceOutputRevision) {
        if (sha256Hex(frame.tail) != *session.workspaceOutputRevision) return std::nullopt;
        return shown;
    }
    if (session.ptyTail == frame.tail) return session;
    if (!frame.lines.empty() && frame.lastOutputAt && session.lastOutputAt &&
        *frame.lastOutputAt == *session.lastOutputAt)
        return shown;
    return std::nullopt;
}

}  // namespace quorlex::store
