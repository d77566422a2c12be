// Our core against libvterm on output recorded from real programs (tools/record-terminal):
// the same bytes, the same resizes at the same places, and at every resize and at the end
// every cell compared (character with its marks, width, colours, bold, italic, underline,
// reverse, strike, blink) with the cursor and its visibility. The holder's screen model must
// keep the same text: the view mends rows from it.
#include <gtest/gtest.h>

#include <deque>

#include "protocol/utf8.hpp"
#include "term/Terminal.hpp"
#include "term/tests/Recoloured.hpp"
#include "term/tests/Recording.hpp"
#include "term/tests/TestNames.hpp"
#include "vt/screen.hpp"

#ifdef QUOR_TEST_HAVE_VTERM
#include <vterm.h>
#endif

using namespace quorlex::term;
using quorlex::term::testing::Recording;
using Lines = std::vector<std::string>;

namespace {

struct Case {
    const char* name;
    // libvterm leaves a saved cursor on its old row when a resize drops rows, and keeps
    // written rows below the cursor where we drop them first; ours moves the saved cursor with
    // its line as xterm does. A recording that restores such a cursor is compared with libvterm
    // up to its resize only.
    // libvterm also keeps the tab stops a program set across a resize, where ours sets one every
    // 8 columns again.
    bool libvtermAfterResize = true;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"altscreen"},
    {"box-drawing"},
    {"colours"},
    {"curses-scroll"},
    {"diff-grep"},
    {"edit-ops"},
    {"git-log"},
    {"htop"},
    {"less"},
    {"ls-color"},
    {"man"},
    {"progress"},
    {"readline-wrap"},
    {"saved-cursor", false},
    {"scroll-region"},
    {"top"},
    {"vim-exit", false},
    {"vim-scroll"},
    {"vim-syntax"},
    {"watch"},
    {"wide-emoji"},
    {"less-single"},
    {"shell-single"},
    {"top-single"},
    {"vim-scroll-single"},
    {"vim-single"},
    {"autowrap"},
    {"origin-mode"},
    {"tab-stops", false},
};

Lines trimmed(Lines lines) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

Lines coreLines(const Terminal& t) {
    Lines lines;
    for (unsigned r = 0; r < t.rows(); ++r) lines.push_back(t.visibleLine(r)->text());
    return trimmed(lines);
}

std::string describe(const Lines& lines) {
    std::string out;
    for (const auto& line : lines) out += "|" + line + "\n";
    return out;
}

std::unique_ptr<Terminal> coreFor(const Recording& rec) {
    TerminalOptions options;
    options.cols = rec.cols;
    options.rows = rec.rows;
    options.scrollback = 1000;
    return std::make_unique<Terminal>(options);
}

class Recorded : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override { rec_ = Recording::load(GetParam().name); }
    Recording rec_;
};

TEST_P(Recorded, DrawsAScreen) {
    // A recording that failed to draw would make the comparisons pass vacuously.
    auto core = coreFor(rec_);
    rec_.play(
        0, rec_.bytes.size(), [&](std::string_view b) { core->feed(b); },
        [&](unsigned c, unsigned r) { core->resize(c, r); });
    EXPECT_GE(coreLines(*core).size(), 3u) << describe(coreLines(*core));
}

TEST_P(Recorded, HolderScreenModelKeepsTheSameText) {
    auto core = coreFor(rec_);
    quor_vt::VtScreen holder(rec_.cols, rec_.rows);
    rec_.play(
        0, rec_.bytes.size(),
        [&](std::string_view b) {
            core->feed(b);
            holder.feed(b);
        },
        [&](unsigned c, unsigned r) {
            core->resize(c, r);
            holder.resize(c, r);
        });
    const Lines ours = coreLines(*core);
    EXPECT_EQ(holder.visible_lines(), ours) << "ours:\n" << describe(ours);
    EXPECT_EQ(holder.alternate_screen(), core->alternateScreen());
    EXPECT_EQ(holder.bracketed_paste(), core->modes().bracketedPaste);
    EXPECT_EQ(holder.mouse_tracking(), core->modes().mouseTracking);
    EXPECT_EQ(holder.mouse_encoding(), core->modes().mouseEncoding);
}

#ifdef QUOR_TEST_HAVE_VTERM

Color fromVterm(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return Color::palette(c.indexed.idx);
    return Color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

std::string cellText(const VTermScreenCell& cell) {
    std::string text;
    if (cell.chars[0] == 0) return " ";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
        quor_protocol::utf8::utf8_encode(text, cell.chars[i]);
    return text;
}

// libvterm with a scroll-back of its own, so that a screen that shrinks and grows again takes
// its lines back as ours does, and the cursor's visibility as it reports it.
class Reference {
  public:
    Reference(unsigned cols, unsigned rows)
        : vt_(vterm_new(static_cast<int>(rows), static_cast<int>(cols))) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
            if (prop == VTERM_PROP_CURSORVISIBLE)
                static_cast<Reference*>(self)->cursorVisible_ = value->boolean;
            return 1;
        };
        callbacks_.sb_pushline = [](int cols, const VTermScreenCell* cells, void* self) {
            static_cast<Reference*>(self)->history_.emplace_back(cells, cells + cols);
            return 1;
        };
        callbacks_.sb_popline = [](int cols, VTermScreenCell* cells, void* self) {
            auto* reference = static_cast<Reference*>(self);
            auto& history = reference->history_;
            if (history.empty()) return 0;
            const auto& line = history.back();
            for (int c = 0; c < cols; ++c) {
                if (c < static_cast<int>(line.size())) {
                    cells[c] = line[static_cast<std::size_t>(c)];
                } else {
                    // A line kept at a narrower width: blank cells in the default colours.
                    cells[c] = VTermScreenCell{};
                    cells[c].width = 1;
                    vterm_state_get_default_colors(vterm_obtain_state(reference->vt_),
                                                   &cells[c].fg, &cells[c].bg);
                }
            }
            history.pop_back();
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Reference() { vterm_free(vt_); }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void resize(unsigned cols, unsigned rows) {
        vterm_set_size(vt_, static_cast<int>(rows), static_cast<int>(cols));
    }
    VTermScreenCell cell(unsigned row, unsigned col) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{static_cast<int>(row), static_cast<int>(col)},
                              &cell);
        return cell;
    }
    VTermPos cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    bool cursorVisible() const { return cursorVisible_; }
    Lines lines(unsigned rows, unsigned cols) const {
        Lines out;
        for (unsigned r = 0; r < rows; ++r) {
            std::string text;
            for (unsigned c = 0; c < cols; ++c) {
                const VTermScreenCell one = cell(r, c);
                if (one.chars[0] == static_cast<uint32_t>(-1)) continue;
                text += one.chars[0] == 0 ? std::string(" ") : cellText(one);
            }
            while (!text.empty() && text.back() == ' ') text.pop_back();
            out.push_back(text);
        }
        return trimmed(out);
    }

  private:
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    std::deque<std::vector<VTermScreenCell>> history_;
    bool cursorVisible_ = true;
};


// libvterm draws two characters of the DEC line-drawing set as other symbols than xterm does.
bool sameText(const std::string& theirs, const std::string& ours) {
    if (theirs == ours) return true;
    return (theirs == "\u2A7D" && ours == "\u2264") || (theirs == "\u2A7E" && ours == "\u2265");
}

// What libvterm's cell says in our terms: the look it defines (no faint, overline or
// underline colour there), compared with ours.
bool sameLook(const VTermScreenCell& theirs, const Attributes& ours) {
    Attributes want = ours;
    want.foreground = fromVterm(theirs.fg, true);
    want.background = fromVterm(theirs.bg, false);
    want.set(Attributes::Bold, theirs.attrs.bold);
    want.set(Attributes::Italic, theirs.attrs.italic);
    want.set(Attributes::Inverse, theirs.attrs.reverse);
    want.set(Attributes::Strike, theirs.attrs.strike);
    want.set(Attributes::Blink, theirs.attrs.blink);
    // libvterm knows single, double and curly underlines; our other styles read as single.
    const auto style = static_cast<unsigned>(ours.underline);
    const unsigned theirStyle = theirs.attrs.underline;
    const bool underlineAgrees = style <= 3 ? style == theirStyle : theirStyle == 1;
    return underlineAgrees && want == ours;
}

std::string colorText(const Color& c) {
    switch (c.kind()) {
        case Color::Kind::Palette:
            return std::to_string(c.index());
        case Color::Kind::Rgb:
            return "#" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," +
                   std::to_string(c.blue());
        default:
            return "-";
    }
}

std::string lookOf(const Attributes& a) {
    return "fg " + colorText(a.foreground) + " bg " + colorText(a.background) + " flags " +
           std::to_string(a.flags) + " ul " + std::to_string(static_cast<int>(a.underline));
}

std::string lookOf(const VTermScreenCell& cell) {
    Attributes a;
    a.foreground = fromVterm(cell.fg, true);
    a.background = fromVterm(cell.bg, false);
    a.set(Attributes::Bold, cell.attrs.bold);
    a.set(Attributes::Italic, cell.attrs.italic);
    a.set(Attributes::Inverse, cell.attrs.reverse);
    a.set(Attributes::Strike, cell.attrs.strike);
    a.set(Attributes::Blink, cell.attrs.blink);
    a.underline = static_cast<Underline>(cell.attrs.underline);
    return lookOf(a);
}

// Every difference between the two screens, up to a few, as "row r col c: ...". Of a blank
// cell only the background counts: libvterm gives the cells it erases or adds at a resize the
// whole pen (its colour, bold, underline), where xterm and ours keep only the background, and
// nothing of that shows on a blank cell but the background.
std::vector<std::string> differences(const Terminal& core, const Reference& ref) {
    std::vector<std::string> out;
    auto note = [&](std::string text) {
        if (out.size() < 6) out.push_back(std::move(text));
    };
    for (unsigned r = 0; r < core.rows(); ++r) {
        const Line& line = *core.visibleLine(r);
        for (unsigned c = 0; c < core.cols(); ++c) {
            const Cell& ours = line.cell(c);
            if (ours.isFiller()) continue;
            const VTermScreenCell theirs = ref.cell(r, c);
            const std::string at = "row " + std::to_string(r) + " col " + std::to_string(c);
            if (!sameText(cellText(theirs), line.cellText(c))) {
                note(at + ": text '" + line.cellText(c) + "', libvterm '" + cellText(theirs) +
                     "' in |" + line.text());
                break;
            }
            if (theirs.width != ours.width) {
                note(at + ": width " + std::to_string(ours.width) + ", libvterm " +
                     std::to_string(theirs.width));
                break;
            }
            const bool blank = line.cellText(c) == " ";
            if (blank ? fromVterm(theirs.bg, false) != ours.attributes.background
                      : !sameLook(theirs, ours.attributes)) {
                note(at + ": look " + lookOf(ours.attributes) + ", libvterm " + lookOf(theirs) +
                     " under '" + line.cellText(c) + "' in |" + line.text());
                break;
            }
        }
    }
    const VTermPos pos = ref.cursor();
    const unsigned col = std::min(core.cursorColumn(), core.cols() - 1);
    if (static_cast<int>(core.cursorRow()) != pos.row || static_cast<int>(col) != pos.col)
        note("cursor " + std::to_string(core.cursorRow()) + "," + std::to_string(col) +
             ", libvterm " + std::to_string(pos.row) + "," + std::to_string(pos.col));
    if (core.modes().cursorVisible != ref.cursorVisible()) note("cursor visibility differs");
    return out;
}

TEST_P(Recorded, LibvtermShowsTheSameCells) {
    auto core = coreFor(rec_);
    Reference ref(rec_.cols, rec_.rows);
    bool resized = false;
    auto check = [&](const std::string& when) {
        const auto found = differences(*core, ref);
        std::string text;
        for (const auto& d : found) text += "  " + d + "\n";
        EXPECT_TRUE(found.empty()) << when << ":\n" << text << "ours:\n"
                                   << describe(coreLines(*core)) << "libvterm's:\n"
                                   << describe(ref.lines(core->rows(), core->cols()));
    };
    rec_.play(
        0, rec_.bytes.size(),
        [&](std::string_view b) {
            core->feed(b);
            ref.feed(b);
        },
        [&](unsigned c, unsigned r) {
            check("before the resize to " + std::to_string(c) + "x" + std::to_string(r));
            resized = true;
            core->resize(c, r);
            ref.resize(c, r);
        });
    if (GetParam().libvtermAfterResize || !resized) check("at the end");
}

// The output whose looks a late view patches from the holder's frames: libvterm gives its
// cells the looks our core does.
TEST(RecordedComparison, RecolouredRowsLookTheSame) {
    std::size_t from = 0;
    const Recording rec = quorlex::term::testing::recolouredRows(from);
    auto core = coreFor(rec);
    Reference ref(rec.cols, rec.rows);
    core->feed(rec.bytes);
    ref.feed(rec.bytes);
    const auto found = differences(*core, ref);
    std::string text;
    for (const auto& d : found) text += "  " + d + "\n";
    EXPECT_TRUE(found.empty()) << text;
}

// The comparison itself: one colour byte changed in what our core is fed shows as a difference.
TEST(RecordedComparison, NoticesAChangedColourByte) {
    const Recording rec = Recording::load("ls-color");
    const std::size_t end = rec.resizes.front().offset;
    std::string changed = rec.bytes;
    // The last cyan link name before the resize: still on the screen.
    const std::size_t at = changed.rfind("\x1b[01;36m", end);
    ASSERT_NE(at, std::string::npos);
    changed[at + 6] = '5';  // cyan becomes magenta
    auto core = coreFor(rec);
    Reference ref(rec.cols, rec.rows);
    core->feed(std::string_view(changed).substr(0, end));
    ref.feed(std::string_view(rec.bytes).substr(0, end));
    EXPECT_FALSE(differences(*core, ref).empty());
}

#endif

INSTANTIATE_TEST_SUITE_P(Recordings, Recorded, ::testing::ValuesIn(kCases),
                         quorlex::term::testing::RowName());

}  // namespace
