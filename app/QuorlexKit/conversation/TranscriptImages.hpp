// Images the user attached to a message of a Codex transcript. A line lists its images (an
// image whose bytes are not in the line keeps its place as an empty slot); each gets an id
// naming the transcript, the line's offset and the SHA-256 of the line, and is read only when
// a view asks for it: the transcript is reopened and the line must hash the same, so an image
// never comes from a file replaced or rewritten in between.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "terminal/TerminalConversationHistory.hpp"

namespace quorlex::conversation {

inline constexpr std::size_t maxImportedImages = 16;
inline constexpr std::string_view importPrefix = "import/";

// A record object's visibility: no phase but "commentary" or "final_answer", no "analysis"
// channel, no recipient but "all".
bool visibleRecord(const nlohmann::json& object);

// The image slots of the three record shapes that carry the user's images.
std::vector<std::optional<std::string>> responseItemImageURLs(const nlohmann::json& line);
std::vector<nlohmann::json> completedItemImages(const nlohmann::json& line);
std::vector<std::optional<std::string>> userMessageImageURLs(const nlohmann::json& line);

// The ids of the images the line at `offset` carries; none, and the line unhashed, without any.
std::vector<std::string> importedImageIDs(const terminal::TerminalConversationHistory& history, std::string_view line,
                                          std::uint64_t offset);

// The bytes of the image `id`, read again from the transcript. Throws TranscriptReadError:
// corrupt when the line changed or the slot holds no image data, noPermission when a local
// image's line before is of another thread or turn, tooLarge for an earlier line over 8 MiB.
// Blocks on file reads: run it off the main thread.
QByteArray loadImportedImage(const terminal::TerminalConversationHistory& history, const std::string& id,
                             const std::function<bool()>& cancelled = {});

}  // namespace quorlex::conversation
