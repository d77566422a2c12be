// The code-colour pass over the visible rows, and putting the program's look back.
#include "terminal/TerminalCodeColors.hpp"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <string>

namespace quorlex::terminal {
namespace {

// Normal, bold, dim, bold and dim, italic, bold and italic: cells in any other style are left
// as the program drew them.
constexpr const char* kBaseStyles[] = {"0", "1", "2", "1;2", "3", "1;3"};
constexpr const char* kInkColours[TerminalCodeColors::kInks] = {
    "143;197;219", "217;177;127", "157;193;151", "155;155;161"};

const QRegularExpression& commandPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:[\u2022\u25CF]\\s+Ran\\s+|\\$\\s+)(\\S+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& tokenPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(?<!\\S)(#[^\\n]*|//[^\\n]*)"
                       "|(\"(?:\\\\.|[^\"\\\\])*\"|'[^']*')"
                       "|(?<!\\S)(--?[\\w-]+)"
                       "|\\b(func|let|var|return|def|if|else|for|while|import|from|const|class|"
                       "struct|fn|use|async|await|SELECT|FROM|WHERE)\\b"
                       "|\\b(\\d+(?:\\.\\d+)?)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The ink of each capture group of the token pattern, in group order.
constexpr TerminalCodeColors::Ink kTokenInks[] = {
    TerminalCodeColors::Ink::comment, TerminalCodeColors::Ink::literal,
    TerminalCodeColors::Ink::option, TerminalCodeColors::Ink::command,
    TerminalCodeColors::Ink::literal};

// UTF-16 code units of a UTF-8 text: the unit the pattern offsets are counted in.
qsizetype utf16Length(const std::string& utf8) {
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Only a line whose first character past its blanks is a dollar, a bullet or a backtick can be
// a command row or a fence: any other is plain without its text built and searched. Blanks are
// those of either reader (the pattern's \s and QString::trimmed), and a cluster is read in full.
bool mayOpenCommandOrFence(const term::Line& line) {
    for (std::size_t col = 0; col < line.size(); ++col) {
        const term::Cell& cell = line.cell(col);
        if (cell.isFiller()) continue;
        if (cell.isCluster()) return true;
        const char32_t ch = cell.ch;
        if (ch == 0 || QChar::isSpace(ch) || ch == U'\u180E') continue;
        return ch == U'$' || ch == U'`' || ch == U'\u2022' || ch == U'\u25CF';
    }
    return false;
}

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

}  // namespace

QString rowTextOf(const term::Line& line) {
    QString text = QString::fromStdString(line.text(0, term::Line::npos, true));
    text.replace(QChar(u'\0'), QChar(u' '));
    return text;
}

TerminalCodeColors::TerminalCodeColors() : sampler_(std::make_unique<term::Terminal>()) {
    // Every applied look is one the emulator itself made from the same SGR sequence, so a
    // recoloured cell reads exactly like one the agent coloured that way.
    auto sample = [this](const std::string& sgr) {
        sampler_->feed("\x1b[1;1H\x1b[" + sgr + "mX");
        return sampler_->cell(0, 0).attributes;
    };
    palette_.reserve(std::size(kBaseStyles));
    for (const char* style : kBaseStyles) {
        const std::string base = std::string("0;") + style;
        std::array<term::Attributes, kInks> inks;
        const term::Attributes key = sample(base);
        for (std::size_t ink = 0; ink < kInks; ++ink)
            inks[ink] = sample(base + ";38;2;" + kInkColours[ink]);
        palette_.emplace_back(key, inks);
    }
}

const std::array<term::Attributes, TerminalCodeColors::kInks>* TerminalCodeColors::inksFor(
    const term::Attributes& key) const {
    for (const auto& [base, inks] : palette_)
        if (base == key) return &inks;
    return nullptr;
}

void TerminalCodeColors::restore() {
    Q_ASSERT(onMainThread());
    for (const Change& change : decorated_) {
        // A cell that new output replaced keeps the new output's look.
        if (change.column < change.line->size() &&
            change.line->cell(change.column).attributes == change.applied)
            change.line->setAttributes(change.column, change.previous);
    }
    decorated_.clear();
    decoratedRows_.clear();
}

std::vector<TerminalCodeColors::Span> TerminalCodeColors::spansOf(const QString& text,
                                                                  bool inBlock,
                                                                  bool& commandRow) {
    std::vector<Span> spans;
    qsizetype from = 0;
    const QRegularExpressionMatch command = commandPattern().match(text);
    commandRow = command.hasMatch();
    if (commandRow) {
        spans.push_back({command.capturedStart(1), command.capturedLength(1), Ink::command});
        from = command.capturedEnd(1);
    } else if (!inBlock) {
        return spans;
    }
    for (auto it = tokenPattern().globalMatch(text, from); it.hasNext();) {
        const QRegularExpressionMatch token = it.next();
        for (int group = 1; group <= 5; ++group) {
            if (token.capturedStart(group) < 0) continue;
            spans.push_back({token.capturedStart(0), token.capturedLength(0), kTokenInks[group - 1]});
            break;
        }
    }
    return spans;
}

void TerminalCodeColors::decorate(term::Terminal& terminal, bool shadeNativeCodexPrompt) {
    Q_ASSERT(onMainThread());
    if (shadeNativeCodexPrompt) this->shadeNativeCodexPrompt(terminal);
    bool inBlock = false;
    ++pass_;
    for (unsigned row = 0; row < terminal.rows(); ++row) {
        term::Line* line = terminal.visibleLine(row);
        if (!line) continue;
        if (!inBlock) {
            // An unchanged plain line costs one lookup instead of two pattern searches.
            const auto known = plainRows_.find(line);
            if (known != plainRows_.end() && known->second.generation == line->generation()) {
                known->second.pass = pass_;
                continue;
            }
        }
        if (!inBlock && !mayOpenCommandOrFence(*line)) {
            plainRows_.insert_or_assign(line, PlainRow{line->generation(), pass_});
            continue;
        }
        const QString text = rowTextOf(*line);
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QStringLiteral("```"))) {
            // A bare fence opens nothing; any fence closes an open block.
            inBlock = inBlock ? false : trimmed.size() > 3;
            continue;
        }
        bool commandRow = false;
        const std::vector<Span> spans = spansOf(text, inBlock, commandRow);
        if (!commandRow && !inBlock) {
            plainRows_.insert_or_assign(line, PlainRow{line->generation(), pass_});
            continue;
        }
        if (spans.empty()) continue;
        const std::size_t length = line->trimmedLength();
        const bool agentColoured = std::any_of(line->cells(), line->cells() + length,
                                               [](const term::Cell& cell) {
                                                   return !cell.attributes.foreground.isDefault();
                                               });
        if (agentColoured) continue;
        colourRow(*line, row, spans);
    }
    std::erase_if(plainRows_, [this](const auto& entry) { return entry.second.pass != pass_; });
}

void TerminalCodeColors::colourRow(term::Line& line, unsigned row,
                                   const std::vector<Span>& spans) {
    const std::size_t before = decorated_.size();
    const std::size_t length = line.trimmedLength();
    std::size_t span = 0;
    qsizetype offset = 0;
    for (std::size_t col = 0; col < length;) {
        while (span < spans.size() && spans[span].start + spans[span].length <= offset) ++span;
        if (span == spans.size()) break;
        const term::Cell& cell = line.cell(col);
        if (offset >= spans[span].start) {
            if (const auto* inks = inksFor(cell.attributes)) {
                const term::Attributes applied = (*inks)[static_cast<std::size_t>(spans[span].ink)];
                decorated_.push_back(
                    {&line, static_cast<std::uint32_t>(col), cell.attributes, applied});
                line.setAttributes(col, applied);
            }
        }
        offset += utf16Length(line.cellText(col));
        col += std::max<std::size_t>(1, cell.width);
    }
    if (decorated_.size() > before) decoratedRows_.insert(row);
}

}  // namespace quorlex::terminal
