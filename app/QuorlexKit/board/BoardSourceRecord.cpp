/*
 * Reads the fixed head of an imported record, and supplies the strict integer parser and the
 * splitter it depends on. sourceRecordHead() lets the labels and a substring search turn an entry
 * away before its text is split, then checks the lines and parses the revision. A mismatch at any
 * step yields none rather than a half-filled head.
 */
#include "board/BoardSourceRecord.hpp"

#include <charconv>

namespace quorlex::board {

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // from_chars takes a leading minus but no plus, hence the strip above; without the second test
    // "+-5" would read as -5.
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping short of the end rejects "12a", and a value past 64 bits sets ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string> splitKeepingEmpty(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // i runs one past the last character so the final piece is pushed too; empty text gives one
    // empty piece.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == at) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::optional<SourceRecordHead> sourceRecordHead(const BoardEntry& entry, std::string_view kind) {
    const auto label = [&](std::string_view key) { return store::boardLabel(entry.labels, key); };
    const std::string* source = label("quor_source");
    const std::string* id = label("quor_id");
    if (!id || !source || (*source != "tarvell-d1-v1" && *source != "quor-d1-v1")) return std::nullopt;
    // Most records are not imported: a text that cannot hold the head is not split at all.
    if (entry.text.find("\nSource revision: ") == std::string::npos) return std::nullopt;
    SourceRecordHead head;
    head.lines = splitKeepingEmpty(entry.text, '\n');
    const auto& lines = head.lines;
    constexpr std::string_view statePrefix = "Source state: ", revisionPrefix = "Source revision: ";
    // The size test comes first, as it guards the indexing up to lines[4].
    if (lines.size() < 5 || !lines[1].empty() || lines[2] != "D1 " + std::string(kind) + " " + *id ||
        !lines[3].starts_with(statePrefix) || !lines[4].starts_with(revisionPrefix))
        return std::nullopt;
    const auto revision = decimalInteger(std::string_view(lines[4]).substr(revisionPrefix.size()));
    if (!revision) return std::nullopt;
    head.state = lines[3].substr(statePrefix.size());
    head.revision = *revision;
    return head;
}

}  // namespace quorlex::board
