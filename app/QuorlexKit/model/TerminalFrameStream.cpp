// The frame stream's continuity rules.
#include "model/TerminalFrameStream.hpp"

namespace quorlex {
namespace {

// The id alone is not enough: a session can keep its id while its start time, processes or device
// change, and output held from before must not be joined to output from after.
bool sameIncarnation(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.startedAt == b.startedAt && a.holderPid == b.holderPid &&
           a.pid == b.pid && a.deviceId == b.deviceId;
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx. In the pair C3 A9, A9 masks
// to 80 and is a continuation, C3 masks to C0 and is not.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::optional<TerminalFrameCursor> TerminalFrameStream::cursor() const {
    if (!previous_ || !previous_->frameRange) return std::nullopt;
    return previous_->frameRange->cursor;
}

void TerminalFrameStream::breakStream() {
    // Emptied before the throw, so that cursor() gives none afterwards and the next request asks
    // for a full frame.
    previous_.reset();
    throw TerminalFrameStreamBreak();
}

SessionSnapshot TerminalFrameStream::apply(SessionSnapshot reply) {
    // A full frame is taken without any continuity check, which is how the stream starts and how
    // it recovers after a break.
    if (!reply.frameRange || !reply.frameRange->after) {
        previous_ = reply;
        return reply;
    }
    const TerminalFrameRange& range = *reply.frameRange;
    // A resize does not break the stream: the reply's grids say where the program's output
    // began to follow the new grid.
    if (!previous_ || !previous_->frameRange || previous_->frameRange->cursor != *range.after ||
        !sameIncarnation(*previous_, reply) || range.cursor.instance != range.after->instance)
        breakStream();
    // range refers into reply, so it must not be used after this line has moved reply away.
    // previous_ is replaced only afterwards, because both helpers still read the held tail from
    // it.
    SessionSnapshot joined = range.retained ? append(std::move(reply)) : unchanged(std::move(reply));
    previous_ = joined;
    return joined;
}

SessionSnapshot TerminalFrameStream::append(SessionSnapshot reply) {
    const TerminalFrameRange& range = *reply.frameRange;
    const std::string& old = previous_->ptyTail;
    const auto added = static_cast<std::int64_t>(reply.ptyTail.size());
    const std::int64_t retained = *range.retained;
    // The bytes of the old tail that survive. With 60,000 held, 10,000 added and 65,536 retained,
    // keep is 55,536 and the oldest 4,464 are dropped.
    const std::int64_t keep = retained - added;
    // The offset must advance by exactly the bytes added, else output was lost or repeated.
    // Testing the order of the offsets first keeps the unsigned subtraction from wrapping, and
    // retained >= added keeps keep from being negative in the substr below.
    const bool fits = !range.cursor.instance.starts_with("legacy-") && range.after->verbatim &&
                      range.cursor.verbatim && retained <= kMaxRetained && retained >= added &&
                      static_cast<std::int64_t>(old.size()) >= keep &&
                      range.cursor.offset >= range.after->offset &&
                      range.cursor.offset - range.after->offset ==
                          static_cast<std::uint64_t>(added);
    if (!fits) breakStream();
    const std::string_view kept = std::string_view(old).substr(old.size() - keep);
    if (!kept.empty() && isContinuationByte(kept.front())) breakStream();
    // The held tail was read as JSON text, so it is whole UTF-8, and so is an end of it that
    // starts on a character: it is copied, not decoded again.
    std::string joined;
    joined.reserve(kept.size() + reply.ptyTail.size());
    joined.append(kept).append(reply.ptyTail);
    // The new output is moved out only after it was copied into joined; the other way round the
    // joined tail would lack it.
    reply.frameAppend = std::move(reply.ptyTail);
    reply.ptyTail = std::move(joined);
    return reply;
}

SessionSnapshot TerminalFrameStream::unchanged(SessionSnapshot reply) {
    const TerminalFrameRange& range = *reply.frameRange;
    if (range.cursor.instance != range.after->instance ||
        range.cursor.offset != range.after->offset ||
        range.cursor.verbatim != range.after->verbatim || !reply.ptyTail.empty() ||
        !reply.screenLines.empty())
        breakStream();
    reply.ptyTail = previous_->ptyTail;
    reply.screenLines = previous_->screenLines;
    reply.screenStyles = previous_->screenStyles;
    reply.tailState = previous_->tailState;
    // No output came, so the tail is the held one and its grid marks still describe it. The cursor
    // stays the reply's own, whose geometry may differ because it is not compared above.
    reply.frameRange->grids = previous_->frameRange->grids;
    reply.frameAppend = std::string();
    // A held draft flag survives only while the screen state is unrecognized; in any other state
    // it becomes false.
    reply.hasTerminalDraft =
        reply.screenState == ScreenState::unrecognized && previous_->hasTerminalDraft;
    return reply;
}

}  // namespace quorlex
