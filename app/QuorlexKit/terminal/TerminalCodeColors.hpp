// Syntax colour for the plain text of an agent's terminal, added in the app and never written
// by the agent: rows that start with a dollar prompt or a "• Ran" bullet, and rows inside a
// fenced code block, get their command word, options, literals, comments and a few keywords
// recoloured. The colours go straight into the emulator's cells; every changed cell is
// remembered so that `restore()` puts the program's own look back before new output is fed.
// The same pass shades the prompt box of a live Codex session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QString>

#include "term/Terminal.hpp"

namespace quorlex::terminal {

// A line's text as the colour passes read it: trailing blanks trimmed, wide-character fillers
// skipped, NUL characters read as spaces.
QString rowTextOf(const term::Line& line);

class TerminalCodeColors {
  public:
    enum class Ink : std::uint8_t { command = 0, option = 1, literal = 2, comment = 3 };
    static constexpr std::size_t kInks = 4;

    // A stretch of a row's text, in UTF-16 code units, and its ink.
    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        Ink ink = Ink::command;
        bool operator==(const Span&) const = default;
    };

    TerminalCodeColors();
    TerminalCodeColors(const TerminalCodeColors&) = delete;
    TerminalCodeColors& operator=(const TerminalCodeColors&) = delete;

    // Puts back every cell changed since the last restore that still shows the added look.
    // Must run before the terminal is fed, reset or resized: the entries point at its lines.
    void restore();
    // Shades the Codex prompt box (when asked), then colours the visible rows. Only adds to
    // what `restore()` undoes, so the caller restores first.
    void decorate(term::Terminal& terminal, bool shadeNativeCodexPrompt);

    // Visible rows (0 = top) with at least one changed cell.
    const std::set<unsigned>& decoratedRows() const { return decoratedRows_; }
    bool isDecorated() const { return !decorated_.empty(); }

    // The spans of one row's text; none means the row is no command row (nor inside a block).
    // `inBlock` says whether the row lies in a fenced block.
    static std::vector<Span> spansOf(const QString& rowText, bool inBlock, bool& commandRow);

  private:
    struct Change {
        term::Line* line;
        std::uint32_t column;
        term::Attributes previous;
        term::Attributes applied;
    };
    // A line found plain, by its generation then, and the pass that last saw it.
    struct PlainRow {
        std::uint64_t generation;
        std::uint64_t pass;
    };

    const std::array<term::Attributes, kInks>* inksFor(const term::Attributes& key) const;
    void colourRow(term::Line& line, unsigned row, const std::vector<Span>& spans);
    void shadeNativeCodexPrompt(term::Terminal& terminal);
    term::Attributes shaded(const term::Attributes& attributes);

    std::unique_ptr<term::Terminal> sampler_;
    std::vector<std::pair<term::Attributes, std::array<term::Attributes, kInks>>> palette_;
    std::vector<Change> decorated_;
    // Kept from pass to pass and marked in place: a paint allocates only for lines that
    // changed, and lines no longer shown are dropped after each pass.
    std::unordered_map<const term::Line*, PlainRow> plainRows_;
    std::uint64_t pass_ = 0;
    std::set<unsigned> decoratedRows_;
    std::vector<std::pair<term::Attributes, term::Attributes>> shadeCache_;
};

}  // namespace quorlex::terminal
