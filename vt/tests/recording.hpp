// A recording of a real agent program (tools/record-provider-screens): "provider:", "size:"
// and "expect:" header lines, "---", then the raw output verbatim.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "vt/dialog.hpp"
#include "vt/screen.hpp"

namespace quor_vt_test {

struct Recording {
    std::string name;
    quor_vt::ProviderKind provider = quor_vt::ProviderKind::shell;
    unsigned cols = 80, rows = 24;
    std::string expect;
    std::string bytes;
};

inline Recording load_recording(const std::filesystem::path& path) {
    Recording r;
    r.name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && line != "---") {
        if (line.starts_with("provider: ")) {
            r.provider = line.substr(10) == "claude" ? quor_vt::ProviderKind::claude
                                                     : quor_vt::ProviderKind::codex;
        } else if (line.starts_with("size: ")) {
            std::sscanf(line.c_str() + 6, "%ux%u", &r.cols, &r.rows);
        } else if (line.starts_with("expect: ")) {
            r.expect = line.substr(8);
        }
    }
    r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

// The recording replayed on a fresh screen of its size, fed in the holder's read size so that
// sequences split across reads are covered too; the result as JSON with its epoch zeroed, as
// the "expect:" line holds it.
inline std::string replayed_state(const Recording& r) {
    quor_vt::VtScreen screen(r.cols, r.rows);
    for (std::size_t at = 0; at < r.bytes.size(); at += 4096) {
        screen.feed(std::string_view(r.bytes).substr(at, 4096));
    }
    auto state = quor_vt::inspect_dialog(r.provider, screen).to_json();
    state["screen_epoch"] = 0;
    return state.dump();
}

// The "expect:" line in the same form, so the two compare as text (member order included).
inline std::string expected_state(const Recording& r) {
    auto expected = nlohmann::ordered_json::parse(r.expect);
    expected["screen_epoch"] = 0;
    return expected.dump();
}

}  // namespace quor_vt_test
