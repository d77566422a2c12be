// Recordings of the newest releases of both agent programs at three terminal sizes, each with
// the state its screen means. Where today's recognition reads a screen otherwise, the row says
// why; those rows are reported (and skipped) until recognition reads them as they mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vt/tests/recording.hpp"
#include "sys/tests/test_paths.hpp"

namespace fs = std::filesystem;
using quor_vt_test::expected_state;
using quor_vt_test::load_recording;
using quor_vt_test::Recording;
using quor_vt_test::replayed_state;

namespace {

constexpr const char* kSizes[] = {"80x24", "120x40", "160x50"};

struct Screen {
    const char* folder;  // one release of one program: "<provider>-<version>"
    const char* mark;    // the screen's name in the recording script
    const char* means;   // the DialogKind name the screen means
    // Why today's recognition reads it otherwise; null where it agrees at every size.
    const char* misread = nullptr;
};

constexpr const char* kClaude = "claude-2.1.353";
constexpr const char* kCodex = "codex-0.177.3";

const Screen kScreens[] = {
    {kClaude, "folder_trust", "folder_trust_dialog"},
    {kClaude, "folder_trust_moved", "folder_trust_dialog"},
    {kClaude, "idle", "empty_input_box"},
    {kClaude, "typed_prompt", "unrecognized"},
    {kClaude, "busy", "unrecognized"},
    {kClaude, "busy_typed", "unrecognized"},
    {kClaude, "interrupted", "unrecognized"},  // the interrupted prompt is back in the box
    {kClaude, "permission_bash", "permission_prompt"},
    {kClaude, "permission_bash_moved", "permission_prompt"},
    {kClaude, "after_bash", "empty_input_box"},
    {kClaude, "permission_edit", "permission_prompt"},
    {kClaude, "permission_edit_moved", "permission_prompt"},
    {kClaude, "after_edit", "empty_input_box"},
    // The question tool: none of the dialogs the daemon answers, and no empty prompt.
    {kClaude, "question", "unrecognized"},
    {kClaude, "question_moved", "unrecognized"},
    {kClaude, "after_question", "empty_input_box"},
    // A command an API-key account lacks, typed but not sent.
    {kClaude, "typed_slash_command", "unrecognized"},
    // An API key's 429 above the prompt names no reset: the program waits at its prompt.
    {kClaude, "limit_api", "empty_input_box"},
    {kClaude, "usage_wait", "client_reset_wait"},
    {kClaude, "usage_wait_cancelled", "empty_input_box"},
    {kClaude, "limited_again", "empty_input_box"},
    // /rate-limit-options typed but not sent, with its suggestion line: no menu is on screen.
    {kClaude, "typed_limit_command", "unrecognized"},
    {kClaude, "rate_limit_options", "limit_dialog"},
    {kClaude, "rate_limit_options_2", "limit_dialog"},
    {kClaude, "rate_limit_options_3", "limit_dialog"},
    // The login-method menu that "Upgrade your plan" opens: its options are ways to sign in,
    // not answers to the usage limit.
    {kClaude, "upgrade_chosen", "unrecognized"},
    {kClaude, "stop_and_wait_chosen", "empty_input_box"},
    {kClaude, "wait_here_chosen", "client_reset_wait"},
    {kClaude, "wait_here_cancelled", "empty_input_box"},

    // The composer Codex draws for its first seconds, before its folder question: no model
    // footer yet, keys typed now are dropped when the question replaces it.
    {kCodex, "startup_composer", "unrecognized"},
    {kCodex, "folder_trust", "folder_trust_dialog"},
    {kCodex, "folder_trust_moved", "folder_trust_dialog"},
    // The start-up animation drawn over the composer rows after the folder question.
    {kCodex, "startup_animation_1s", "unrecognized"},
    {kCodex, "startup_animation_14s", "unrecognized"},
    {kCodex, "idle", "empty_input_box"},
    {kCodex, "typed_prompt", "unrecognized"},
    {kCodex, "busy", "unrecognized"},
    {kCodex, "busy_typed", "unrecognized"},
    {kCodex, "interrupted", "unrecognized"},  // the next prompt, typed while busy, is kept
    {kCodex, "permission_bash", "permission_prompt"},
    {kCodex, "permission_bash_moved", "permission_prompt"},
    {kCodex, "after_bash", "empty_input_box"},
    {kCodex, "patch_approval", "permission_prompt"},
    {kCodex, "patch_approval_moved", "permission_prompt"},
    {kCodex, "after_patch", "empty_input_box"},
    // The default model asks without waiting: the answer is typed at the empty prompt.
    {kCodex, "question", "empty_input_box"},
    {kCodex, "limit_api", "empty_input_box"},
    {kCodex, "usage_limit", "client_reset_wait"},
    // Esc only put "esc again to edit previous message" in place of the footer's hints; the
    // usage-limit message and its reset time still stand above the empty composer.
    {kCodex, "usage_limit_esc", "client_reset_wait"},
    // Plan mode of an older model: the question waits for a pick.
    {kCodex, "plan_mode_idle", "empty_input_box"},
    {kCodex, "plan_question", "unrecognized"},
    {kCodex, "plan_question_moved", "unrecognized"},
    {kCodex, "after_plan_question", "empty_input_box"},
};

fs::path fixture_dir() { return fs::path(quor_sys::testing::sourcePath("vt/tests/fixtures/recorded")); }

std::string file_name(const Screen& s, const char* size) {
    std::string provider(s.folder);
    provider = provider.substr(0, provider.find('-'));
    return provider + "-" + size + "-" + s.mark + ".rec";
}

std::string meant_state(const Recording& r) {
    return nlohmann::json::parse(r.expect).value("state", "");
}

}  // namespace

TEST(ReleaseRecordings, EveryRecordingHasItsRowAndEveryRowItsRecordings) {
    std::set<std::string> listed, folders;
    for (const auto& s : kScreens) {
        folders.insert(s.folder);
        for (const char* size : kSizes) listed.insert(std::string(s.folder) + "/" + file_name(s, size));
    }
    std::set<std::string> found;
    for (const auto& folder : folders) {
        for (const auto& entry : fs::directory_iterator(fixture_dir() / folder)) {
            if (entry.path().extension() == ".rec") {
                found.insert(folder + "/" + entry.path().filename().string());
            }
        }
    }
    std::vector<std::string> unlisted, missing;
    std::set_difference(found.begin(), found.end(), listed.begin(), listed.end(),
                        std::back_inserter(unlisted));
    std::set_difference(listed.begin(), listed.end(), found.begin(), found.end(),
                        std::back_inserter(missing));
    EXPECT_TRUE(unlisted.empty()) << "recordings without a row, e.g. " << unlisted.front();
    EXPECT_TRUE(missing.empty()) << "rows without a recording, e.g. " << missing.front();
}

TEST(ReleaseRecordings, EachScreenReadsAsItMeans) {
    for (const auto& s : kScreens) {
        if (s.misread) continue;
        for (const char* size : kSizes) {
            Recording r = load_recording(fixture_dir() / s.folder / file_name(s, size));
            ASSERT_EQ(meant_state(r), s.means) << r.name << ": the file and the table differ";
            EXPECT_EQ(replayed_state(r), expected_state(r)) << s.folder << "/" << r.name;
        }
    }
}

TEST(ReleaseRecordings, ScreensRecognitionStillMisreads) {
    std::ostringstream misread;
    for (const auto& s : kScreens) {
        if (!s.misread) continue;
        for (const char* size : kSizes) {
            Recording r = load_recording(fixture_dir() / s.folder / file_name(s, size));
            ASSERT_EQ(meant_state(r), s.means) << r.name << ": the file and the table differ";
            std::string today = replayed_state(r);
            if (today == expected_state(r)) {
                ADD_FAILURE() << s.folder << "/" << r.name
                              << " now reads as it means: drop its note in the table";
                continue;
            }
            misread << "\n  " << s.folder << "/" << r.name << ": means " << s.means
                    << ", read as " << nlohmann::json::parse(today).value("state", "") << " ("
                    << s.misread << ")";
        }
    }
    if (!misread.str().empty()) GTEST_SKIP() << "screens recognition misreads:" << misread.str();
}
