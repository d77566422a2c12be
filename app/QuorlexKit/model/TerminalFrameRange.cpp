// Reading and writing terminal frame cursors and ranges (strict throughout). Each record names
// its members once, for the tree and for the text of the frame replies.
#include "model/TerminalFrameRange.hpp"

#include "model/JsonText.hpp"

namespace quorlex {

TerminalFrameCursor TerminalFrameCursor::fromJson(const Json& value) {
    ObjectReader in(value);
    TerminalFrameCursor out;
    out.instance = in.required<std::string>("instance");
    out.offset = in.required<std::uint64_t>("offset");
    out.geometry = in.required<std::uint64_t>("geometry");
    out.verbatim = in.required<bool>("verbatim");
    return out;
}

// One member list serves both ObjectWriter, which builds the tree, and TextObjectWriter, so the
// two forms cannot drift apart in names or order. The body lives in this source file, so other
// sources can use it only with the writers instantiated at the end.
template <class Writer>
void TerminalFrameCursor::writeMembers(Writer& out) const {
    out.put("instance", instance)
        .put("offset", offset)
        .put("geometry", geometry)
        .put("verbatim", verbatim);
}

OrderedJson TerminalFrameCursor::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

TerminalGridMark TerminalGridMark::fromJson(const Json& value) {
    ObjectReader in(value);
    TerminalGridMark out;
    out.offset = in.required<std::uint64_t>("offset");
    out.cols = in.required<std::uint32_t>("cols");
    out.rows = in.required<std::uint32_t>("rows");
    return out;
}

template <class Writer>
void TerminalGridMark::writeMembers(Writer& out) const {
    out.put("offset", offset).put("cols", cols).put("rows", rows);
}

OrderedJson TerminalGridMark::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

TerminalFrameRange TerminalFrameRange::fromJson(const Json& value) {
    ObjectReader in(value);
    TerminalFrameRange out;
    out.cursor = in.required<TerminalFrameCursor>("cursor");
    out.after = in.optional<TerminalFrameCursor>("after");
    // Whether this is present steers TerminalFrameStream for a continuation: with a value the
    // reply's output is appended, without one the reply has to be unchanged. The type is signed,
    // so a negative number can get this far; append() turns it down because it is smaller than the
    // bytes added.
    out.retained = in.optional<std::int64_t>("retained");
    out.grids = in.optionalOr<std::vector<TerminalGridMark>>("grids", {});
    return out;
}

template <class Writer>
void TerminalFrameRange::writeMembers(Writer& out) const {
    out.put("cursor", cursor).putOptional("after", after).putOptional("retained", retained);
    // An empty list is left out, not written as an empty array. fromJson reads a missing list as
    // empty, so the range still survives a round trip.
    if (!grids.empty()) out.put("grids", grids);
}

OrderedJson TerminalFrameRange::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

// Each record needs one line for each writer type. A further writer, or a further record with
// writeMembers, would compile where it is used but fail to link until its instantiation is added
// here.
template void TerminalFrameCursor::writeMembers(ObjectWriter&) const;
template void TerminalFrameCursor::writeMembers(TextObjectWriter&) const;
template void TerminalGridMark::writeMembers(ObjectWriter&) const;
template void TerminalGridMark::writeMembers(TextObjectWriter&) const;
template void TerminalFrameRange::writeMembers(ObjectWriter&) const;
template void TerminalFrameRange::writeMembers(TextObjectWriter&) const;

}  // namespace quorlex
