// Conformance on output recorded from real programs in a pseudo-terminal (tools/record-terminal:
// `record` and one step script per fixture): the final screen of our core against libvterm,
// cell by cell in text and the attributes libvterm knows, and against the holder's screen model
// where that model follows the program's drawing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "protocol/utf8.hpp"
#include "term/Terminal.hpp"
#include "term/tests/TestNames.hpp"
#include "vt/screen.hpp"

#ifdef QUOR_TEST_HAVE_VTERM
#include <vterm.h>
#endif

#include "sys/tests/test_paths.hpp"

using namespace quorlex::term;
using Lines = std::vector<std::string>;

namespace {

// Replays recorded program output into the terminal core and compares the final screen with two
// other implementations. Each row of the table names a recording, its screen size and whether the
// holder's model should match it. The fixture class loads the bytes and feeds them to a new core
// before each test, and the tests feed the same bytes to the other model. Text is compared as
// lines without trailing blank ones, while the libvterm test also compares attributes per cell.
struct Fixture {
    const char* name;
    unsigned cols, rows;
    // The holder's reduced model has no scroll regions or line insertion: programs that scroll
    // part of the screen leave it with a different picture.
    bool holderFollows;
};

const Fixture kFixtures[] = {
    {"vim-80x24", 80, 24, true},   {"vim-scroll-80x24", 80, 24, false},
    {"less-80x24", 80, 24, true},  {"top-100x30", 100, 30, true},
    {"shell-80x24", 80, 24, true},
};

// A file that cannot be opened yields an empty string here; the size check in SetUp reports it.
std::string readFixture(const std::string& name) {
    std::ifstream in(
        quor_sys::testing::sourcePath("app/QuorlexKit/term/tests/fixtures/") + name + ".bytes",
        std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Drops empty lines at the bottom only, so blank rows between text still count. This keeps the
// comparison independent of how many unused rows a model lists.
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

class Conformance : public ::testing::TestWithParam<Fixture> {
  protected:
    void SetUp() override {
        bytes_ = readFixture(GetParam().name);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // core_.
        ASSERT_GT(bytes_.size(), 1000u) << "missing fixture " << GetParam().name;
        TerminalOptions options;
        options.cols = GetParam().cols;
        options.rows = GetParam().rows;
        core_ = std::make_unique<Terminal>(options);
        // The whole recording goes in as one call, so these tests do not exercise sequences split
        // between feeds.
        core_->feed(bytes_);
    }

    std::string bytes_;
    std::unique_ptr<Terminal> core_;
};

TEST_P(Conformance, ScreenIsNotEmpty) {
    // A recording that failed to draw would make the comparisons below pass vacuously.
    EXPECT_GE(coreLines(*core_).size(), GetParam().rows / 2);
}

TEST_P(Conformance, HolderScreenModelAgrees) {
    quor_vt::VtScreen holder(GetParam().cols, GetParam().rows);
    holder.feed(bytes_);
    Lines ours = coreLines(*core_);
    // For a recording the holder cannot follow, a difference is demanded, so the flag has to be
    // changed once the two screens agree.
    if (GetParam().holderFollows) {
        EXPECT_EQ(holder.visible_lines(), ours) << "ours:\n" << describe(ours);
    } else {
        // Both still agree on which screen is shown and on the modes the holder reports.
        EXPECT_NE(holder.visible_lines(), ours);
    }
    // These hold for every recording, including those whose pictures differ.
    EXPECT_EQ(holder.alternate_screen(), core_->alternateScreen());
    EXPECT_EQ(holder.bracketed_paste(), core_->modes().bracketedPaste);
    EXPECT_EQ(holder.mouse_tracking(), core_->modes().mouseTracking);
    EXPECT_EQ(holder.mouse_encoding(), core_->modes().mouseEncoding);
}

#ifdef QUOR_TEST_HAVE_VTERM

Color fromVterm(const VTermColor& c, bool foreground) {
    // The default test must come first: libvterm marks a default colour with a flag beside its
    // ordinary value, so the later branches would turn it into an explicit colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return Color::palette(c.indexed.idx);
    return Color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

TEST_P(Conformance, LibvtermAgreesCellByCell) {
    const Fixture& f = GetParam();
    // libvterm takes rows before columns, the reverse of the Terminal options.
    VTerm* vt = vterm_new(static_cast<int>(f.rows), static_cast<int>(f.cols));
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // Has to be enabled before the input, or libvterm's screen layer would not switch buffers for
    // programs that use the alternate screen.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes_.data(), bytes_.size());

    Lines theirs;
    int mismatches = 0;
    std::string first;
    for (unsigned r = 0; r < f.rows; ++r) {
        std::string text;
        const Line& line = *core_->visibleLine(r);
        for (unsigned c = 0; c < f.cols; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{static_cast<int>(r), static_cast<int>(c)},
                                  &cell);
            // The second half of a wide character adds no text of its own, and libvterm's
            // placeholder there is not a character that could be encoded.
            if (c > 0 && line.cell(c).isFiller()) continue;
            // A cell never written counts as a space; those at the end of the row are removed
            // below.
            if (cell.chars[0] == 0) text += ' ';
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
                quor_protocol::utf8::utf8_encode(text, cell.chars[i]);
            }
            const Attributes& a = line.cell(c).attributes;
            // Starting from our own attributes means that whatever is not overwritten below, such
            // as faint, blink or strike, compares equal and is not tested.
            Attributes want = a;
            want.foreground = fromVterm(cell.fg, true);
            want.background = fromVterm(cell.bg, false);
            want.set(Attributes::Bold, cell.attrs.bold);
            want.set(Attributes::Italic, cell.attrs.italic);
            want.set(Attributes::Inverse, cell.attrs.reverse);
            bool underline = cell.attrs.underline != 0;
            // Underline is compared only as present or absent, so a different style is not a
            // mismatch.
            if ((a.underline != Underline::None) != underline || !(want == a)) {
                // Counts every differing cell but records only the first position, so one failure
                // message stands for the whole screen.
                if (mismatches++ == 0) {
                    first = "row " + std::to_string(r) + " col " + std::to_string(c);
                }
            }
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        theirs.push_back(text);
    }
    vterm_free(vt);
    Lines ours = coreLines(*core_);
    // Rows are compared as text first, so a wrong character shows up in a readable dump and not
    // just as a cell count.
    EXPECT_EQ(trimmed(theirs), ours) << "ours:\n" << describe(ours);
    EXPECT_EQ(mismatches, 0) << "first attribute difference at " << first;
}

#endif

INSTANTIATE_TEST_SUITE_P(Recorded, Conformance, ::testing::ValuesIn(kFixtures),
                         quorlex::term::testing::RowName());

}  // namespace
