// The shaded prompt box of a live Codex session: a blank row, the row with the prompt marker,
// continuation rows indented by two spaces, a blank row and the model's status row. The box
// gets a dark grey background through the same undoable cell writes as the code colours.
#include "terminal/TerminalCodeColors.hpp"

namespace quorlex::terminal {
namespace {

QString textAt(const term::Terminal& terminal, unsigned row) {
    const term::Line* line = terminal.visibleLine(row);
    return line ? rowTextOf(*line) : QString();
}

bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

bool isPromptRow(const QString& text) {
    for (const QChar marker : {QChar(0x203A), QChar(0x00BB)}) {
        if (text == marker || text.startsWith(QString(marker) + QLatin1Char(' '))) return true;
    }
    return false;
}

bool hasDefaultBackground(const term::Attributes& attributes) {
    const auto kind = attributes.background.kind();
    return kind == term::Color::Kind::Default || kind == term::Color::Kind::DefaultInverted;
}

}  // namespace

term::Attributes TerminalCodeColors::shaded(const term::Attributes& attributes) {
    term::Attributes key = attributes;
    key.background = term::Color{};
    for (const auto& [from, to] : shadeCache_)
        if (from == key) return to;
    // The emulator's own answer for this look under SGR 48;2;49;50;51.
    sampler_->setSavedCursorAttributes(key);
    sampler_->feed("\x1b" "8\x1b[48;2;49;50;51m");
    const term::Attributes result = sampler_->penAttributes();
    shadeCache_.emplace_back(key, result);
    return result;
}

void TerminalCodeColors::shadeNativeCodexPrompt(term::Terminal& terminal) {
    shadeCache_.clear();
    const unsigned rows = terminal.rows(), cursor = terminal.cursorRow();
    if (terminal.cols() < 3 || terminal.cursorColumn() < 2) return;
    if (rows < 1 || cursor < 1 || cursor >= rows) return;
    // Scrolled back into the history: the live prompt is not what the view shows.
    if (terminal.bufferLine(terminal.topVisibleRow() + rows)) return;

    unsigned prompt = cursor;
    for (;; --prompt) {
        const QString text = textAt(terminal, prompt);
        if (isPromptRow(text)) break;
        const bool continuation = text.startsWith(QStringLiteral("  "));
        if (!continuation && !isBlank(text)) return;
        if (prompt <= 1) return;
    }
    if (!isBlank(textAt(terminal, prompt - 1))) return;

    std::optional<unsigned> status;
    for (unsigned row = cursor + 1; row < rows; ++row) {
        const QString text = textAt(terminal, row);
        const QString trimmed = text.trimmed();
        if (trimmed.toLower().startsWith(QStringLiteral("gpt-")) &&
            trimmed.contains(QStringLiteral(" \u00B7 "))) {
            status = row;
            break;
        }
        if (!text.startsWith(QStringLiteral("  ")) && !trimmed.isEmpty()) return;
    }
    if (!status || *status < cursor + 2) return;
    const term::Line* below = terminal.visibleLine(*status - 1);
    if (!below || !isBlank(rowTextOf(*below))) return;
    // A box with a background of its own is left as the program drew it.
    if (below->size() == 0 || !hasDefaultBackground(below->cell(0).attributes)) return;

    for (unsigned row = prompt - 1; row < *status; ++row) {
        term::Line* line = terminal.visibleLine(row);
        if (!line) continue;
        const std::size_t before = decorated_.size();
        const std::size_t end = std::min<std::size_t>(line->size(), terminal.cols());
        for (std::size_t col = 0; col < end; ++col) {
            const term::Attributes& attributes = line->cell(col).attributes;
            // The cursor block and inverse text keep their look.
            if (!hasDefaultBackground(attributes) || attributes.has(term::Attributes::Inverse))
                continue;
            const term::Attributes applied = shaded(attributes);
            decorated_.push_back({line, static_cast<std::uint32_t>(col), attributes, applied});
            line->setAttributes(col, applied);
        }
        if (decorated_.size() > before) decoratedRows_.insert(row);
    }
}

}  // namespace quorlex::terminal
