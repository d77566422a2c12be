// Dialog recognition: fixture screens of both agent programs and the shell against the
// expected DialogState JSON, plus the rules fixtures do not show well.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vt/codex_readers.hpp"
#include "vt/dialog.hpp"
#include "vt/screen.hpp"
#include "vt/tests/recording.hpp"
#include "sys/tests/test_paths.hpp"

using namespace quor_vt;
namespace fs = std::filesystem;

namespace {

// A fixture: "provider:", "expect:" and optional "size:" (80x24 when absent) header lines,
// "---", then the screen's lines, written to the screen with CR LF between them; "\e" stands
// for ESC.
struct Fixture {
    std::string name;
    ProviderKind provider = ProviderKind::shell;
    // A size line overrides these; without one they stand.
    unsigned cols = 80, rows = 24;
    std::string expect;
    std::string bytes;
};

// Reads in two phases, header and then screen text. An unknown provider becomes the shell, and
// header lines with no known key are skipped.
Fixture load_fixture(const fs::path& path) {
    Fixture f;
    f.name = path.stem().string();
    std::ifstream in(path);
    std::string line;
    bool body = false, first = true;
    while (std::getline(in, line)) {
        if (!body) {
            if (line.starts_with("provider: ")) {
                std::string p = line.substr(10);
                f.provider = p == "claude"  ? ProviderKind::claude
                             : p == "codex" ? ProviderKind::codex
                                            : ProviderKind::shell;
            } else if (line.starts_with("expect: ")) {
                f.expect = line.substr(8);
            } else if (line.starts_with("size: ")) {
                // Parses columns first, so "100x40" is 100 wide and 40 high; a number that cannot
                // be read leaves its default in place.
                std::sscanf(line.c_str() + 6, "%ux%u", &f.cols, &f.rows);
            } else if (line == "---") {
                // The flag is never cleared, so a later "---" is screen text.
                body = true;
            }
            continue;
        }
        // The break goes before each line but the first, so the screen does not end with an extra
        // one that would move the cursor down or scroll. A separate flag is needed because a blank
        // first line leaves bytes empty and would lose its break.
        if (!first) f.bytes += "\r\n";
        first = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // At the end of the line compare() sees just one character, so a lone trailing
            // backslash is kept as it is. The extra step skips the "e": "\e[1m" becomes ESC
            // followed by "[1m".
            if (line.compare(i, 2, "\\e") == 0) {
                f.bytes += '\x1b';
                ++i;
            } else {
                f.bytes += line[i];
            }
        }
    }
    return f;
}

std::vector<Fixture> all_fixtures() {
    std::vector<Fixture> out;
    fs::path dir = fs::path(quor_sys::testing::sourcePath("vt/tests/fixtures/dialogs"));
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".screen") out.push_back(load_fixture(entry.path()));
    }
    // Directory order is unspecified; sorting keeps the order of failures the same between runs.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

// Builds a fresh screen on each call, so nothing kept from an earlier look can affect the answer.
// Tests about kept rows hold on to one VtScreen instead.
DialogState inspect_bytes(ProviderKind provider, const std::string& bytes, unsigned cols = 80,
                          unsigned rows = 24) {
    VtScreen screen(cols, rows);
    screen.feed(bytes);
    return inspect_dialog(provider, screen);
}

}  // namespace

TEST(DialogFixtures, EachScreenGivesItsExpectedState) {
    auto fixtures = all_fixtures();
    // Without a floor, an empty fixture folder would let the loop pass with nothing checked.
    ASSERT_GE(fixtures.size(), 20u);
    for (const auto& f : fixtures) {
        VtScreen screen(f.cols, f.rows);
        screen.feed(f.bytes);
        auto expected = nlohmann::ordered_json::parse(f.expect);
        // The epoch depends on how the screen was fed, so it is taken from the screen. Assigning
        // to a member that exists keeps its place; a missing one would be appended last and fail
        // the text comparison, so the expect line must already carry screen_epoch in its position.
        expected["screen_epoch"] = screen.screen_epoch();
        // Compared as text, so the member order is checked too.
        EXPECT_EQ(inspect_dialog(f.provider, screen).to_json().dump(), expected.dump()) << f.name;
    }
}

TEST(DialogRecordings, EachRecordedScreenGivesItsState) {
    fs::path dir = fs::path(quor_sys::testing::sourcePath("vt/tests/fixtures/recorded"));
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".rec") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    ASSERT_GE(paths.size(), 60u);
    for (const auto& path : paths) {
        quor_vt_test::Recording r = quor_vt_test::load_recording(path);
        // An assertion ends the whole test at the first recording without an expectation, while a
        // wrong state below is reported and the loop goes on.
        ASSERT_FALSE(r.expect.empty()) << r.name;
        EXPECT_EQ(quor_vt_test::replayed_state(r), quor_vt_test::expected_state(r)) << r.name;
    }
}

TEST(Dialog, BlankScreenCarriesTheCurrentEpoch) {
    VtScreen screen(40, 10);
    // The resize and the erase come before the look, so the expected epoch of 2 cannot be mistaken
    // for a starting value.
    screen.resize(50, 12);
    screen.feed("\x1b[2J");
    DialogState state = inspect_dialog(ProviderKind::claude, screen);
    EXPECT_EQ(state.state, DialogKind::unrecognized);
    EXPECT_EQ(state.screen_epoch, 2u);
    // Pins the exact text: the member order, null for the two missing indexes and an empty list
    // for the options.
    EXPECT_EQ(state.to_json().dump(),
              R"({"state":"unrecognized","screen_epoch":2,"selected_index":null,"options":[],)"
              R"("accepts_digit_shortcut":false,"positive_option_index":null})");
}

TEST(Dialog, ReadsTheAlternateScreenWhileShown) {
    VtScreen screen(40, 10);
    screen.feed("user@host$ \x1b[?1049hDo you want to proceed? [y/n]");
    EXPECT_EQ(inspect_dialog(ProviderKind::shell, screen).state, DialogKind::permission_prompt);
    // Leaving the alternate screen brings back the shell prompt written before the switch, and the
    // question must not linger in the answer.
    screen.feed("\x1b[?1049l");
    EXPECT_EQ(inspect_dialog(ProviderKind::shell, screen).state, DialogKind::empty_input_box);
}

// What a row reads as is kept between looks: the same characters with other looks are read
// again, on a screen that has scrolled too, where the kept rows have moved round.
TEST(Dialog, ARowReadAgainWhenOnlyItsLooksChange) {
    for (ProviderKind provider : {ProviderKind::codex, ProviderKind::claude}) {
        for (const bool scrolled : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(provider) << " " << scrolled);
            // Six rows are few enough for the eight earlier lines to scroll.
            VtScreen screen(80, 6);
            std::string earlier;
            for (int i = 0; scrolled && i < 8; ++i) earlier += "line " + std::to_string(i) + "\r\n";
            const char* mark = provider == ProviderKind::codex ? "\xe2\x80\xba" : "\xe2\x9d\xaf";
            // The dim text after the marker is a suggestion, so the box counts as empty. SGR 22
            // ends bold and dim alike, which leaves the pen plain for the rewrite below.
            screen.feed(earlier + "\x1b[1m" + mark + "\x1b[22m \x1b[2mSketch a parser\x1b[22m" +
                        "\r\n\r\n  gpt-6.2-astra xhigh fast \xc2\xb7 ~/work");
            const std::string at = scrolled ? "\x1b[4;3H" : "\x1b[1;3H";
            ASSERT_EQ(inspect_dialog(provider, screen).state, DialogKind::empty_input_box);
            // Same characters, no longer dim: now they are typed text. An answer kept by
            // characters alone would still say empty.
            screen.feed(at + "Sketch a parser");
            EXPECT_EQ(inspect_dialog(provider, screen).state, DialogKind::unrecognized);
            screen.feed(at + "\x1b[2mSketch a parser\x1b[22m");
            EXPECT_EQ(inspect_dialog(provider, screen).state, DialogKind::empty_input_box);
        }
    }
}

// A line reads as one thing for one program and as another for the next, whichever is read
// first: the spinner under a menu is Claude Code's own, and ends a shell's menu.
TEST(Dialog, ALineKeptForOneProgramIsReadAgainForAnother) {
    const std::string bytes =
        " Do you want to proceed?\r\n \xe2\x9d\xaf 1. Yes\r\n   2. No\r\n\r\n"
        "\xe2\x9c\xb6 Herding\xe2\x80\xa6 (53s \xc2\xb7 \xe2\x86\x93 7.0k tokens)";
    for (const bool claudeFirst : {true, false}) {
        SCOPED_TRACE(claudeFirst);
        VtScreen screen(80, 24);
        screen.feed(bytes);
        // Both lambdas look at the same screen and nothing is fed between the looks, so just the
        // provider can change the answer.
        const auto claude = [&] { return inspect_dialog(ProviderKind::claude, screen).state; };
        const auto shell = [&] { return inspect_dialog(ProviderKind::shell, screen).state; };
        if (claudeFirst) {
            EXPECT_EQ(claude(), DialogKind::permission_prompt);
        }
        EXPECT_EQ(shell(), DialogKind::unrecognized);
        // Alternating covers both directions: each program's answer must survive the other having
        // read the same rows in between.
        EXPECT_EQ(claude(), DialogKind::permission_prompt);
        EXPECT_EQ(shell(), DialogKind::unrecognized);
    }
}

TEST(Dialog, OnlyTheLastFourteenLinesCount) {
    std::string bytes = "Do you want to proceed?\r\n\xe2\x9d\xaf 1. Yes\r\n  2. No";
    // Fourteen lines follow the three of the dialog. At 40 rows all 17 are still on the screen, so
    // the dialog is missed because of the line limit and not because it scrolled away.
    for (int i = 0; i < 14; ++i) bytes += "\r\nline " + std::to_string(i);
    EXPECT_EQ(inspect_bytes(ProviderKind::claude, bytes, 80, 40).state, DialogKind::unrecognized);
    EXPECT_EQ(inspect_bytes(ProviderKind::claude,
                            "Do you want to proceed?\r\n\xe2\x9d\xaf 1. Yes\r\n  2. No")
                  .state,
              DialogKind::permission_prompt);
}

// Without a pointer the highlight alone tells the selected option: reverse video first,
// then bold or a colour, each only on one row.
TEST(Dialog, SelectedOptionByItsStyle) {
    // One style for each option row, and the zero-based row expected to be selected, or nullopt
    // when the styles do not single one out.
    struct Case {
        const char* styles[3];
        std::optional<std::size_t> selected;
    };
    // Reverse on row 1 wins over bold on row 0. Bold on two rows marks neither, so nothing is
    // selected.
    const Case cases[] = {
        {{"", "\x1b[7m", ""}, 1u},
        {{"\x1b[1m", "", ""}, 0u},
        {{"", "", "\x1b[32m"}, 2u},
        {{"\x1b[1m", "\x1b[7m", ""}, 1u},
        {{"\x1b[1m", "\x1b[1m", ""}, std::nullopt},
        {{"", "", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string bytes = "Do you want to proceed?";
        const char* labels[] = {"1. Yes", "2. Yes, and don't ask again", "3. No"};
        // The reset after each label keeps its style from running into the next row, which would
        // make more than one row stand out.
        for (int i = 0; i < 3; ++i) bytes += std::string("\r\n  ") + c.styles[i] + labels[i] + "\x1b[0m";
        auto state = inspect_bytes(ProviderKind::claude, bytes);
        // The dialog is recognized in each case, also when no selected option can be told.
        EXPECT_EQ(state.state, DialogKind::permission_prompt) << bytes;
        EXPECT_EQ(state.options.size(), 3u) << bytes;
        EXPECT_EQ(state.selected_index, c.selected) << bytes;
    }
}

TEST(Dialog, DigitShortcutNeedsOptionsNumberedInOrder) {
    // The numbers jump from 1 to 3, so a digit would not match an option's position and the
    // shortcut is refused. The labels come back without their numbers, and the selected index
    // counts positions from zero.
    auto state = inspect_bytes(ProviderKind::claude,
                               "Do you want to proceed?\r\n\xe2\x9d\xaf 1. Yes\r\n  3. No");
    EXPECT_EQ(state.state, DialogKind::permission_prompt);
    EXPECT_EQ(state.options, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_FALSE(state.accepts_digit_shortcut);
    EXPECT_EQ(state.selected_index, 0u);
}

TEST(Dialog, IntegerProviderKindFallsBackToShell) {
    VtScreen screen(40, 10);
    screen.feed("host %");
    // The same screen is asked with two numbers: 7 gives the shell's reading of the prompt, while
    // 0 gives another answer, which shows that the number does choose the rules.
    EXPECT_EQ(inspect_dialog(7, screen).state, DialogKind::empty_input_box);
    EXPECT_EQ(inspect_dialog(0, screen).state, DialogKind::unrecognized);
}

TEST(Dialog, OptionBlocksAndCodexPermission) {
    std::vector<std::string> lines = {"Do you want to proceed?", "1. Yes", "2. No",
                                      "Esc to cancel"};
    auto block = find_option_block(lines);
    ASSERT_TRUE(block);
    // The range is half open: options at 1 and 2 give begin 1 and end 3, which leaves out the key
    // hint.
    EXPECT_EQ(block->begin, 1u);
    EXPECT_EQ(block->end, 3u);
    auto question = find_question_block(lines);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->kind, QuestionKind::permission);
    EXPECT_FALSE(find_option_block({"Esc to cancel"}));
    // Two good options do not make a question block when the line above them is not a known
    // question.
    EXPECT_FALSE(find_question_block({"Something else", "1. Yes", "2. No"}));

    EXPECT_TRUE(is_codex_permission({"Run it?", "\xe2\x80\xba 1. Yes, proceed (y)",
                                     "2. No, and tell Codex what to do differently"}));
    // Both options accept and none refuses, so this is not a permission.
    EXPECT_FALSE(is_codex_permission({"Run it?", "1. Yes, proceed (y)", "2. Yes again"}));
    // Only the lines above the composer count; a block needs the approve heading there.
    std::vector<std::string> composer = {"1. Yes", "2. No", "\xe2\x80\xba Ask Codex to do anything",
                                         "gpt-6.2-astra high \xc2\xb7 ~/w"};
    EXPECT_FALSE(is_codex_permission(composer));
    // The heading itself reads as an option, so a plain line must separate it from the block.
    composer.insert(composer.begin(), {"Approve command: ls", "to list the files"});
    EXPECT_TRUE(is_codex_permission(composer));
}

// A permission question reads as one whatever its folder, command or file path quote: the
// words of the reset wait, of the usage-limit menu or of the folder-trust question.
TEST(Dialog, PermissionQuotingOtherScreensStaysThePermission) {
    // Each text is worded to set off a different rule if it were matched anywhere on the screen.
    // Six quotes in four places give 24 screens, each inspected at two widths.
    const std::string quotes[] = {
        "Waiting for reset \xc2\xb7 Continuing automatically at 10am \xc2\xb7 esc to cancel",
        "continuing automatically at noon",
        "upgrade your plan",
        "trust this folder?",
        "Usage limit reached \xc2\xb7 1. Stop and wait for limit to reset \xc2\xb7 Switch to usage "
        "credits \xc2\xb7 Upgrade your plan",
        "Quick safety check: Is this a project you trust? Yes, I trust this folder",
    };
    const std::string pointer = "\xe2\x9d\xaf ";
    const std::string hint = "\r\n tab to amend \xc2\xb7 esc to cancel";
    for (const auto& quote : quotes) {
        // One layout that carries the quote in a different part of the dialog, with the option
        // labels expected back in full.
        struct Place {
            const char* where;
            std::string screen;
            std::vector<std::string> options;
        };
        const std::string folder = "Yes, and always allow access to /work/" + quote + "/";
        const std::string page = "Yes, and don't ask again for pages in /work/" + quote;
        const Place places[] = {
            {"folder",
             " Bash command\r\n   ls\r\n Do you want to proceed?\r\n " + pointer + "1. Yes\r\n   2. " +
                 folder + "\r\n   3. No" + hint,
             {"Yes", folder, "No"}},
            {"command",
             " Bash command\r\n   touch '" + quote + "'\r\n Do you want to proceed?\r\n " +
                 pointer + "1. Yes\r\n   2. No" + hint,
             {"Yes", "No"}},
            {"file",
             " Edit file\r\n Do you want to make this edit to /work/" + quote + "/notes.txt?\r\n " +
                 pointer + "1. Yes\r\n   2. No" + hint,
             {"Yes", "No"}},
            // A question no rule names: its options that accept and refuse make it the
            // permission prompt, whatever their labels quote.
            {"page",
             " Browser\r\n   navigate to https://example.com\r\n\r\n Do you want to allow the "
             "browser to open this page?\r\n " +
                 pointer + "1. Yes\r\n   2. " + page + "\r\n   3. No, and tell Claude what to do "
                 "differently (esc)" + hint,
             {"Yes", page, "No, and tell Claude what to do differently (esc)"}},
        };
        for (const auto& place : places) {
            // The longest option row here takes 153 columns, so at 160 no label wraps and the
            // options can be compared whole.
            auto wide = inspect_bytes(ProviderKind::claude, place.screen, 160, 30);
            EXPECT_EQ(wide.state, DialogKind::permission_prompt) << place.where << ": " << quote;
            EXPECT_EQ(wide.options, place.options) << place.where << ": " << quote;
            EXPECT_EQ(wide.selected_index, 0u) << place.where;
            // The plain "Yes" at 0 is the positive option, also where a broader "Yes, and ..."
            // follows it.
            EXPECT_EQ(wide.positive_option_index, 0u) << place.where;
            // Wrapped at 80 columns the question is still that question.
            EXPECT_EQ(inspect_bytes(ProviderKind::claude, place.screen).state,
                      DialogKind::permission_prompt)
                << place.where << " at 80 columns: " << quote;
        }
    }
}
