// Reading and writing terminal frame cursors and ranges (strict throughout).
#include "model/TerminalFrameRange.hpp"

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

OrderedJson TerminalFrameCursor::toJson() const {
    ObjectWriter out;
    out.put("instance", instance)
        .put("offset", offset)
        .put("geometry", geometry)
        .put("verbatim", verbatim);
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

OrderedJson TerminalGridMark::toJson() const {
    ObjectWriter out;
    out.put("offset", offset).put("cols", cols).put("rows", rows);
    return out.take();
}

TerminalFrameRange TerminalFrameRange::fromJson(const Json& value) {
    ObjectReader in(value);
    TerminalFrameRange out;
    out.cursor = in.required<TerminalFrameCursor>("cursor");
    out.after = in.optional<TerminalFrameCursor>("after");
    out.retained = in.optional<std::int64_t>("retained");
    out.grids = in.optionalOr<std::vector<TerminalGridMark>>("grids", {});
    return out;
}

OrderedJson TerminalFrameRange::toJson() const {
    ObjectWriter out;
    out.put("cursor", cursor).putOptional("after", after).putOptional("retained", retained);
    if (!grids.empty()) out.put("grids", grids);
    return out.take();
}

}  // namespace quorlex
