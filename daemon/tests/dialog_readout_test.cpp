// What a dialog's notification says: the dialog's own question, command or folder, read from
// the screens the real programs draw, never the rules, the menu or the screen above.
#include <gtest/gtest.h>

#include "daemon/notifications.hpp"

namespace {

using quorlex::ScreenState;
using Lines = std::vector<std::string>;

const std::string rule(40, '-');
std::string drawn(const char* glyph, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += glyph;
    return out;
}

TEST(DialogReadout, TheQuestionAndWhatItAsksAboutByTable) {
    const std::string box = drawn("\u2500", 60), dashes = drawn("\u254C", 60);
    const struct {
        const char* name;
        ScreenState state;
        Lines lines;
        std::optional<std::string> body;
    } cases[] = {
        {"Claude Code, a shell command",
         ScreenState::permission_prompt,
         {"\u276F make a file", "\u25CF Creating an empty file", "", box, " Bash command",
          " Create an empty file", "", dashes, " touch made-by-fake-model.txt", dashes, "",
          " Do you want to proceed?", " \u276F 1. Yes", "   2. Yes, and always allow access",
          "   3. No", "", " tab to amend \u00B7 esc to cancel"},
         "Do you want to proceed?\nBash command\nCreate an empty file\ntouch made-by-fake-model.txt"},
        {"Claude Code, a new file",
         ScreenState::permission_prompt,
         {box, " Create file", " notes.txt", dashes, "  1 hello from the fake model", dashes, "",
          " Do you want to create notes.txt?", " \u276F 1. Yes", "   2. Yes, and switch", "   3. No"},
         "Do you want to create notes.txt?\nCreate file\nnotes.txt\n1 hello from the fake model"},
        {"Claude Code in its frame",
         ScreenState::permission_prompt,
         {"\u256D" + box + "\u256E", "\u2502 Bash command            \u2502",
          "\u2502   rm -rf build          \u2502", "\u2502 Do you want to proceed? \u2502",
          "\u2502 \u276F 1. Yes               \u2502", "\u2502   2. No                \u2502",
          "\u2570" + box + "\u256F"},
         "Do you want to proceed?\nBash command\nrm -rf build"},
        {"Codex, the command line alone",
         ScreenState::permission_prompt,
         {"\u203A make a file", "    \u25B8 Running touch x", "", "", "", "",
          "  Would you like to run the following command?", "", "  Environment: local", "",
          "  Reason: Create a file for the test", "", "  $ touch made-by-fake-model.txt", "", "",
          "\u203A 1. Yes, proceed (y)", "  2. No, and tell Codex what to do differently (esc)",
          "", "  Press enter to confirm or esc to cancel"},
         "Would you like to run the following command?\ntouch made-by-fake-model.txt"},
        {"Claude Code's folder question, a menu without numbers",
         ScreenState::folder_trust_dialog,
         {" Accessing workspace:", "", " /home/user/project", "",
          " Quick safety check: Is this a project you created or one you trust?", "",
          " \u276F No, exit", "   Yes, I trust this folder", "", " enter to confirm \u00B7 esc to cancel"},
         "/home/user/project"},
        {"Codex's folder question",
         ScreenState::folder_trust_dialog,
         {"  Folder access", "  ~/src/project", "", "  Trust this folder? Codex can read...", "",
          "\u203A 1. Trust and continue", "  2. Back"},
         "~/src/project"},
        {"a limit menu",
         ScreenState::limit_dialog,
         {"earlier output", "", "", "Claude usage limit reached. Your limit will reset at 5pm.",
          "  1. Stop and wait for limit to reset", "  2. Switch to usage credits"},
         "Claude usage limit reached. Your limit will reset at 5pm."},
        {"no menu on the screen", ScreenState::permission_prompt, {"just text", rule}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(quord::dialogReadout(c.state, c.lines), c.body) << c.name;
}

TEST(DialogReadout, SecretsAndLongLinesAreNotCarriedOut) {
    const std::string token = "sk-ant-api03-" + std::string(40, 'a');
    const Lines lines{"Bash command", "  curl -H 'x-api-key: " + token + "' " + std::string(400, 'u'),
                      "Do you want to proceed?", "\u276F 1. Yes", "  2. No"};
    const auto body = quord::dialogReadout(ScreenState::permission_prompt, lines);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find(token), std::string::npos) << *body;
    EXPECT_LT(body->size(), 300u);
}

}  // namespace
