/*
 * Writes a bookmark as one flat JSON object and reads it back. Reading checks the presence and
 * type of each key before it takes a value, so a malformed record gives no bookmark at all, not a
 * partly filled one.
 */
#include "store/TranscriptBookmark.hpp"

namespace quorlex::store {

OrderedJson TranscriptBookmark::toJsonValue() const {
    return OrderedJson{{"device", device}, {"inode", inode}, {"first", first},
                       {"end", end},       {"count", count}, {"position", position}};
}

std::string TranscriptBookmark::toJson() const {
    return toJsonValue().dump();
}

std::optional<TranscriptBookmark> TranscriptBookmark::fromJson(const std::string& text) {
    // With exceptions switched off, text that does not parse becomes a discarded value, which the
    // object test in fromJsonValue turns down.
    return fromJsonValue(Json::parse(text, nullptr, false));
}

std::optional<TranscriptBookmark> TranscriptBookmark::fromJsonValue(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    for (const char* key : {"device", "inode", "first", "end", "count"})
        if (!j.contains(key) || !j[key].is_number_integer()) return std::nullopt;
    if (!j.contains("position") || !j["position"].is_number()) return std::nullopt;
    // The sign is tested before the unsigned reads below, where -1 would become
    // 18446744073709551615. Values stored as unsigned skip the signed read, which would make very
    // large ones look negative.
    for (const char* key : {"inode", "first", "end"})
        if (!j[key].is_number_unsigned() && j[key].get<std::int64_t>() < 0) return std::nullopt;
    TranscriptBookmark b;
    b.device = j["device"].get<std::int32_t>();
    b.inode = j["inode"].get<std::uint64_t>();
    b.first = j["first"].get<std::uint64_t>();
    b.end = j["end"].get<std::uint64_t>();
    b.count = j["count"].get<std::int64_t>();
    b.position = j["position"].get<double>();
    return b;
}

}  // namespace quorlex::store
