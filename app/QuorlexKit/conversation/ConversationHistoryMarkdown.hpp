// An agent's reply as styled text, rendered again cheaply while it grows. The markdown is cut
// into top-level blocks at blank lines that no construct spans (outside code fences and the
// HTML blocks that run over blank lines, before a line that starts no list item); the text
// before the last block is reused as long as it is unchanged, and only the last block is
// parsed and put in again. Each piece is parsed on its own and copied block by block, so the
// pieces joined give the same document as the whole text parsed at once.
#pragma once

#include <QTextFormat>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTextCursor;

namespace quorlex::conversation::historyMarkdown {

// Set on the first line of each fenced code block: the parser gives the lines of two blocks
// with nothing between them the same format, and each lies on a band of its own.
inline constexpr int codeBlockStartProperty = QTextFormat::UserProperty + 300;

// Where top-level blocks start, from `from` (itself a block start) on, up to the first start
// at or past `until`. `whole` when the text holds a reference definition, which reaches back
// into earlier blocks: it is then one block.
struct Blocks {
    std::vector<std::size_t> starts;
    bool whole = false;
};
Blocks topLevelBlocks(std::string_view markdown, std::size_t from = 0,
                      std::size_t until = std::string_view::npos);

// The reusable start of a previous rendering: the markdown before its last top-level block
// and how many document positions it took.
struct Prefix {
    std::string parsed;
    int displayedLength = 0;
    bool operator==(const Prefix&) const = default;
};

struct Rendered {
    int retained = 0;  // leading positions of the previous rendering kept; 0 for a whole render
    std::optional<Prefix> prefix;
};

// How much of `markdown` to render next: up to the first block start `budget` bytes or more
// past the block that follows the reused prefix, or the whole text when it has none there.
// Rendering up to each such end in turn, each time reusing the prefix of the one before, ends
// as the whole text rendered at once.
std::size_t sliceEnd(std::string_view markdown, const std::optional<Prefix>& prefix, std::size_t budget);

// Renders `markdown` over the cursor's selection, the previous rendering of the same message
// (empty for a new one, at the start of an empty block). With a prefix that still matches,
// the first `displayedLength` positions of the selection stay and only the rest is replaced.
// With tracking on, the result carries the prefix for the next, longer version.
Rendered render(QTextCursor& cursor, std::string_view markdown, std::optional<Prefix> prefix, bool tracks);

}  // namespace quorlex::conversation::historyMarkdown
