// Reading the Codex prompt draft from the screen, and its undo history.
#include "term/TerminalDraftUndo.hpp"

#include <algorithm>
#include <vector>

#include "protocol/code_points.hpp"

namespace quorlex::term {

namespace {

// Codex shows this after the cursor of an empty prompt; it is not draft text.
constexpr const char* kPlaceholder = "Ask Codex to do anything";
// Rows above the cursor the prompt may start on.
constexpr unsigned kMaxRowsAbove = 32;

// NUL cells become spaces, so the text needs a second trim here: blanks that were NULs a moment
// ago may now end it. A row of nothing but spaces trims to an empty string.
std::string rowText(const Line& line, std::size_t from, std::size_t to, bool trim) {
    std::string text = line.text(from, to, trim);
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (trim) {
        const auto end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

}  // namespace

// Walks up from the cursor row to the first row that starts with a prompt marker. Each row passed
// on the way must be indented by two spaces; anything else means this is not a prompt, and the
// result is none.
std::optional<TerminalDraftUndo::Position> TerminalDraftUndo::draft(const Terminal& t) {
    const unsigned x = t.cursorColumn(), y = t.cursorRow();
    // The first two columns hold the marker or the indent, so a cursor left of column 2 cannot be
    // in the draft.
    if (y >= t.rows() || x < 2 || t.cols() < x) return std::nullopt;
    const unsigned top = y > kMaxRowsAbove ? y - kMaxRowsAbove : 0;
    std::vector<std::string> rows;
    std::string right;
    // The decrement inside the test makes the body see y down to top inclusive, without unsigned
    // wrap when top is 0: y = 2 visits rows 2, 1 and 0.
    for (unsigned r = y + 1; r-- > top;) {
        const Line* line = t.visibleLine(r);
        if (!line || t.cols() <= 2) return std::nullopt;
        const std::string prefix = rowText(*line, 0, 2, false);
        const bool first = prefix == "\u203A " || prefix == "\u00BB ";
        if (!first && prefix != "  ") return std::nullopt;
        if (r == y) {
            // Only the text after the cursor is trimmed. Spaces before it may have been typed, and
            // losing them would make the draft differ from the recorded edits.
            right = rowText(*line, x, Line::npos, true);
            rows.push_back(rowText(*line, 2, x, false));
        } else {
            rows.push_back(rowText(*line, 2, Line::npos, true));
        }
        if (!first) continue;
        std::string left;
        // Rows were collected bottom up, so they are joined in reverse.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            if (row != rows.rbegin()) left += '\n';
            left += *row;
        }
        if (left.empty() && right == kPlaceholder) right.clear();
        return Position{left, right};
    }
    return std::nullopt;
}

}  // namespace quorlex::term

// ---- The undo history ------------------------------------------------------------------

namespace quorlex::term {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Sizes are in bytes and windows in seconds. kMaxPaste bounds the text gathered for one paste,
// kMaxDraft the left and right parts together.
constexpr std::size_t kMaxPaste = 65536;
constexpr std::size_t kMaxDraft = 4096;
constexpr std::size_t kMaxEdits = 32;
constexpr double kMergeWindow = 0.7;
constexpr double kPredictWindow = 0.9;
constexpr std::string_view kPasteChip = "[Pasted Content ";
// Left, right, Home and End, then Ctrl-A, E, B and F. An input must equal one of these entirely;
// two arrows in one input do not match and end up clearing the history.
constexpr const char* kCursorKeys[] = {"\x1b[D", "\x1b[C", "\x1bOD", "\x1bOC", "\x1b[H",
                                       "\x1b[F", "\x01",   "\x05",   "\x02",   "\x06"};

// Counts code points, not bytes, because deletions and arrow keys are sent per character: "é" is
// two bytes but counts as 1.
std::size_t characterCount(std::string_view text) {
    return quor_protocol::utf8::utf8_code_points(text).size();
}

// The byte length of the last character of `text` (0 for an empty text).
std::size_t lastCharacterBytes(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size()) {
        ++n;
        const auto byte = static_cast<unsigned char>(text[text.size() - n]);
        if ((byte & 0xC0) != 0x80) break;
    }
    return n;
}

// Unicode general categories Cc and Cf; a paste may hold tabs and line feeds.
bool holdsControl(std::string_view text, bool paste) {
    for (char32_t c : quor_protocol::utf8::utf8_code_points(text)) {
        if (paste && (c == U'\t' || c == U'\n')) continue;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
        if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F ||
            c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF ||
            (c >= 0xFFF9 && c <= 0xFFFB))
            return true;
    }
    return false;
}

// Turns both CRLF and a lone CR into one line feed: "a\r\nb\rc" becomes "a\nb\nc".
std::string lineFeeds(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::size_t sizeOf(const TerminalDraftUndo::Position& p) {
    return p.left.size() + p.right.size();
}

// The chip Codex shows for a paste, and the " #n" it adds to tell equal chips apart.
std::optional<std::size_t> chipLength(std::string_view rest, std::size_t pasted) {
    // For 1500 pasted characters the chip is "[Pasted Content 1500 chars]", 27 bytes long, or 30
    // with " #2" after it. Suffixes start at 2, so " #1" and " #02" give none.
    const std::string chip = std::string(kPasteChip) + std::to_string(pasted) + " chars]";
    if (!rest.starts_with(chip)) return std::nullopt;
    std::size_t n = chip.size();
    if (rest.substr(n).starts_with(" #")) {
        std::size_t d = n + 2;
        while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
        const std::string_view digits = rest.substr(n + 2, d - n - 2);
        if (digits.empty() || digits[0] == '0' || (digits.size() == 1 && digits[0] < '2'))
            return std::nullopt;
        n = d;
    }
    return n;
}

}  // namespace

void TerminalDraftUndo::push(Edit edit) {
    if (past.size() >= kMaxEdits) past.erase(past.begin());
    past.push_back(std::move(edit));
}

// Works out the draft before and after one input and stores the change as an edit. A bracketed
// paste may arrive over several calls and is recorded once its end marker comes. Input whose
// effect cannot be followed clears the history, since undoing from a wrong state would damage the
// prompt.
void TerminalDraftUndo::record(std::string_view input, const std::optional<Position>& draft,
                               double now) {
    if (discardingPaste) {
        if (input.ends_with(kPasteEnd)) discardingPaste = false;
        return;
    }
    std::string text(input);
    if (text.starts_with(kPasteStart)) {
        paste = std::string();
        text.erase(0, kPasteStart.size());
    }
    bool isPaste = false;
    if (paste) {
        const bool ended = text.ends_with(kPasteEnd);
        if (ended) text.erase(text.size() - kPasteEnd.size());
        if (paste->size() + text.size() > kMaxPaste) {
            reset();
            // Must follow reset(), which replaces the whole object and would clear this flag.
            discardingPaste = !ended;
            return;
        }
        *paste += text;
        if (!ended) return;
        text = lineFeeds(*paste);
        paste.reset();
        isPaste = true;
    }
    if (text.empty()) return;
    bool backspace = false;
    if (!isPaste) {
        for (const char* key : kCursorKeys)
            if (text == key) {
                // The cursor moves by an amount not tracked here, so the next key starts from the
                // screen draft and cannot merge. The history itself stays.
                predicted.reset();
                lastKey = -std::numeric_limits<double>::infinity();
                return;
            }
        backspace = text == "\x7f" || text == "\x08";
    }
    if ((!backspace && holdsControl(text, isPaste)) || !draft || sizeOf(*draft) > kMaxDraft) {
        reset();
        return;
    }
    // Runs before the prediction is compared, because collapsing pastes into chips also sets
    // predicted to the screen draft.
    settleChips(*draft);

    Position before = *draft;
    // The screen can lag behind fast typing. If "b" follows "a" within 0.9 seconds, its starting
    // draft is the predicted one, even if "a" is not shown yet.
    if (predicted && now - lastKey < kPredictWindow) {
        before = *predicted;
    } else if (predicted && !(*predicted == *draft)) {
        // A second paste may come while the screen still shows the draft from before the first.
        // That mismatch is expected, so the history is kept; any other mismatch clears it, and
        // this input starts a new one.
        const bool secondPaste = isPaste && !past.empty() && past.back().pastedCharacters &&
                                 !past.back().atomicChip && past.back().before == *draft;
        if (!secondPaste) reset();
    }

    std::string deleted, inserted;
    if (backspace) {
        for (auto e = past.rbegin(); e != past.rend(); ++e) {
            // A backspace right after a chip deletes all of it, so the edit stores the full pasted
            // text as removed. The target is copied first because push may move the elements e
            // points into.
            if (!e->atomicChip || e->inserted.empty() || !(e->after == before)) continue;
            const Position target = e->before;
            push({before, target, e->inserted, {}, std::nullopt, true});
            future.clear();
            predicted = target;
            lastKey = -std::numeric_limits<double>::infinity();
            return;
        }
        deleted = before.left.substr(before.left.size() - lastCharacterBytes(before.left));
    } else {
        inserted = text;
    }
    if (deleted.empty() && inserted.empty()) return;
    const Position after{before.left.substr(0, before.left.size() - deleted.size()) + inserted,
                         before.right};

    if (isPaste) {
        push({before, after, {}, inserted, characterCount(inserted), false});
    } else {
        if (sizeOf(after) > kMaxDraft) {
            reset();
            return;
        }
        Edit* last = past.empty() ? nullptr : &past.back();
        // Quick keys of the same kind form one undo step: "h" and "i" within 0.7 seconds become
        // "hi". Typing does not join a deletion, and pastes and chips stay separate.
        const bool merges = now - lastKey < kMergeWindow && future.empty() && last &&
                            last->after == before && !last->pastedCharacters && !last->atomicChip &&
                            (backspace ? last->inserted.empty() : last->removed.empty());
        if (merges) {
            last->after = after;
            last->inserted += inserted;
            // Backspaces remove from right to left, so newer text goes in front: deleting "i" and
            // then "h" gives "hi".
            last->removed = deleted + last->removed;
        } else {
            push({before, after, deleted, inserted, std::nullopt, false});
        }
    }
    future.clear();
    predicted = after;
    // After a paste, the next key neither merges nor trusts the prediction, because the screen may
    // show a chip instead of the text.
    lastKey = isPaste ? -std::numeric_limits<double>::infinity() : now;
}

void TerminalDraftUndo::settleChips(const Position& draft) {
    if (past.empty() || !past.back().pastedCharacters || past.back().atomicChip) return;
    const std::string& L = draft.left;
    if (past.back().after == draft || L.find(kPasteChip) == std::string::npos ||
        past.back().before.right != draft.right)
        return;
    std::size_t start = past.size() - 1;
    // Collects the run of pastes not yet collapsed. Neighbours belong together if one starts where
    // the other ended, or if both were recorded against the same screen draft.
    while (start > 0) {
        const Edit& e = past[start - 1];
        const Edit& next = past[start];
        if (!e.pastedCharacters || e.atomicChip ||
            !(e.before == next.before || e.after == next.before))
            break;
        --start;
    }
    // Tries the longest run first, then drops the oldest paste until the chips fill the text after
    // origin.left exactly.
    for (std::size_t s = start; s < past.size(); ++s) {
        const Position& origin = past[s].before;
        if (!L.starts_with(origin.left)) continue;
        std::size_t at = origin.left.size();
        std::vector<Position> reached;
        bool ok = true;
        for (std::size_t j = s; j < past.size() && ok; ++j) {
            const auto n = chipLength(std::string_view(L).substr(at), *past[j].pastedCharacters);
            // Text equal to the paste itself is not a chip: pasting the 25 characters "[Pasted
            // Content 25 chars]" would otherwise look like its own chip.
            ok = n && L.substr(at, *n) != past[j].inserted;
            if (!ok) break;
            at += *n;
            reached.push_back({L.substr(0, at), origin.right});
        }
        if (!ok || at != L.size()) continue;
        // Rewrites the edits to the drafts as shown, with chips in place of text, so that undo can
        // match them against the screen.
        for (std::size_t j = s; j < past.size(); ++j) {
            past[j].before = j == s ? origin : reached[j - s - 1];
            past[j].after = reached[j - s];
            past[j].atomicChip = true;
        }
        predicted = draft;
        return;
    }
}

std::optional<std::string> TerminalDraftUndo::undo(bool redo, const Position& draft) {
    if (sizeOf(draft) > kMaxDraft) return std::nullopt;
    if (!redo) settleChips(draft);
    auto& stack = redo ? future : past;
    auto& other = redo ? past : future;
    if (stack.empty()) return std::nullopt;
    // A copy, because the references below point into it and are still used after pop_back.
    const Edit edit = stack.back();
    const Position& expected = redo ? edit.before : edit.after;
    const Position& target = redo ? edit.after : edit.before;
    const std::string& remove = redo ? edit.removed : edit.inserted;
    const std::string& insert = redo ? edit.inserted : edit.removed;

    std::string input;
    std::size_t deletions = characterCount(remove);
    if (draft == expected) {
        if (edit.atomicChip) deletions = remove.empty() ? 0 : 1;
    } else {
        const auto shows = [&](std::string_view what) {
            return draft.left.find(what) != std::string::npos ||
                   draft.right.find(what) != std::string::npos;
        };
        // If the cursor has only moved, it can be walked back, but only in a single-line draft
        // with unchanged text and no chips. Otherwise the answer is none and the stacks stay as
        // they are.
        if (edit.atomicChip || shows(kPasteChip) || shows("[Image #") ||
            expected.left.find('\n') != std::string::npos ||
            draft.left.find('\n') != std::string::npos ||
            draft.left + draft.right != expected.left + expected.right)
            return std::nullopt;
        const auto want = static_cast<long>(characterCount(expected.left));
        const auto have = static_cast<long>(characterCount(draft.left));
        // With "hello" expected before the cursor and only "he" there now, want is 5 and have is
        // 2, so three right arrows are sent.
        for (long d = want - have; d > 0; --d) input += "\x1b[C";
        for (long d = want - have; d < 0; ++d) input += "\x1b[D";
    }
    input.append(deletions, '\x7f');
    // Sent after the deletions, as a bracketed paste, so line feeds in the text arrive as pasted
    // content and not as key presses.
    if (!insert.empty()) input += std::string(kPasteStart) + insert + std::string(kPasteEnd);
    other.push_back(edit);
    stack.pop_back();
    predicted = target;
    lastKey = -std::numeric_limits<double>::infinity();
    return input;
}

}  // namespace quorlex::term
