// quor-screen-probe: replays recorded terminal output through the holder's screen model and
// dialog recogniser.
//
//   quor-screen-probe show FILE --cols C --rows R [--from N] [--to M] [--provider P]
//       prints the screen's non-empty rows (with bold/inverse/colour marks) and the DialogState
//   quor-screen-probe trim FILE --cols C --rows R --to M [--provider P]
//                          [--whole 1 [--prefix N,...]]
//       prints "0 S", S the largest offset such that replaying bytes [S, M) on a fresh screen
//       gives the recogniser the same lines, styles and result as replaying [0, M); with
//       --whole 1, the same cells on every row of the screen too, so a reader of more rows sees
//       no difference, and "N S" where bytes [0, N) (N one of the prefixes) followed by [S, M)
//       do that with the fewest bytes
//
// P is claude, codex or shell (default shell).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/text.hpp"
#include "vt/dialog.hpp"
#include "vt/line_readers.hpp"
#include "vt/screen.hpp"

namespace {

using namespace quor_vt;

struct Options {
    std::string command, file;
    unsigned cols = 80, rows = 24;
    std::size_t from = 0;
    std::optional<std::size_t> to;
    ProviderKind provider = ProviderKind::shell;
    bool whole = false;
    std::vector<std::size_t> prefixes;
};

std::string style_mark(const VtGrid& grid, unsigned row) {
    bool bold = false, inverse = false;
    std::optional<std::uint8_t> fg;
    for (unsigned c = 0; c < grid.cols(); ++c) {
        const VtCell& cell = grid.cell(row, c);
        if (cell.width == 0 || quor_protocol::is_unicode_whitespace(cell.ch)) continue;
        bold = bold || cell.bold();
        inverse = inverse || cell.inverse();
        if (!fg && cell.fg()) fg = cell.fg();
    }
    std::string mark;
    if (bold) mark += "b";
    if (inverse) mark += "i";
    if (fg) mark += "f" + std::to_string(*fg);
    return mark;
}

VtScreen replay(const Options& o, const std::string& bytes, std::size_t from, std::size_t to) {
    VtScreen screen(o.cols, o.rows);
    screen.feed(std::string_view(bytes).substr(from, to - from));
    return screen;
}

// What the recogniser sees: kept lines with their styles and rows counted from the last one.
std::vector<std::string> window(const VtScreen& screen) {
    const VtGrid& grid = screen.active();
    std::vector<std::pair<std::string, unsigned>> kept;
    for (unsigned r = 0; r < grid.rows(); ++r) {
        std::string text = strip_box_bars(quor_protocol::redact_secrets(grid.row_text(r)));
        if (text.empty() || is_rule_line(text)) continue;
        kept.emplace_back(text + "\t" + style_mark(grid, r), r);
    }
    std::size_t start = kept.size() > 14 ? kept.size() - 14 : 0;
    std::vector<std::string> out;
    for (std::size_t i = start; i < kept.size(); ++i) {
        out.push_back(kept[i].first + "\t" + std::to_string(kept.back().second - kept[i].second));
    }
    return out;
}

std::string state_text(const Options& o, const VtScreen& screen) {
    auto j = inspect_dialog(o.provider, screen).to_json();
    j["screen_epoch"] = 0;
    return j.dump();
}

bool same_cells(const VtScreen& a, const VtScreen& b) {
    const VtGrid& x = a.active();
    const VtGrid& y = b.active();
    if (a.alternate_screen() != b.alternate_screen()) return false;
    for (unsigned r = 0; r < x.rows(); ++r) {
        for (unsigned c = 0; c < x.cols(); ++c) {
            if (!(x.cell(r, c) == y.cell(r, c))) return false;
        }
    }
    return true;
}

int show(const Options& o, const std::string& bytes) {
    VtScreen screen = replay(o, bytes, o.from, o.to.value_or(bytes.size()));
    const VtGrid& grid = screen.active();
    for (unsigned r = 0; r < grid.rows(); ++r) {
        std::string text = grid.row_text(r);
        if (text.empty()) continue;
        std::printf("%3u %-6s|%s\n", r, style_mark(grid, r).c_str(), text.c_str());
    }
    std::printf("%s\n", inspect_dialog(o.provider, screen).to_json().dump().c_str());
    return 0;
}

// What a trimmed replay must give: the recogniser's window and result of the whole replay
// and, for the whole-screen trim, its cells.
struct Target {
    VtScreen whole;
    std::vector<std::string> lines;
    std::string state;

    Target(const Options& o, const std::string& bytes, std::size_t to)
        : whole(replay(o, bytes, 0, to)), lines(window(whole)), state(state_text(o, whole)) {}
    bool met_by(const Options& o, const VtScreen& part) const {
        return window(part) == lines && state_text(o, part) == state &&
               (!o.whole || same_cells(part, whole));
    }
};

// The window trim: the largest start that keeps the recogniser's window and result.
int trim_window(const Options& o, const std::string& bytes) {
    std::size_t to = o.to.value_or(bytes.size());
    Target target(o, bytes, to);
    for (std::size_t s = to; s-- > 0;) {
        if (bytes[s] != '\x1b') continue;
        if (target.met_by(o, replay(o, bytes, s, to))) {
            std::printf("0 %zu\n", s);
            return 0;
        }
    }
    std::printf("0 0\n");
    return 0;
}

// The whole-screen trim. Programs that draw their header once and then animate for a long
// time would keep everything in between, so the bytes up to the end of an earlier frame (a
// prefix P from --prefix) may stand before the kept tail: "P S" means bytes [0, P) then
// [S, to), the prefix giving the fewest bytes in all. Starts are tried at escape bytes, going
// back in growing steps and then halving between the last two tried; every answer is checked,
// so at worst a little more is kept than needed.
int trim_whole(const Options& o, const std::string& bytes) {
    std::size_t to = o.to.value_or(bytes.size());
    Target target(o, bytes, to);
    std::vector<std::size_t> starts;  // escape bytes, in order
    for (std::size_t i = 0; i < to; ++i) {
        if (bytes[i] == '\x1b') starts.push_back(i);
    }
    auto same_from = [&](std::size_t prefix, std::size_t s) {
        VtScreen part(o.cols, o.rows);
        part.feed(std::string_view(bytes).substr(0, prefix));
        part.feed(std::string_view(bytes).substr(s, to - s));
        return target.met_by(o, part);
    };
    std::size_t best_prefix = 0, best_start = 0;
    std::vector<std::size_t> prefixes = o.prefixes;
    prefixes.push_back(0);
    for (std::size_t prefix : prefixes) {
        if (prefix >= to) continue;
        // Indexes into `starts` of the nearest start that failed and the farthest that held.
        std::size_t n = starts.size();
        std::size_t fail = n, step = 1;
        std::optional<std::size_t> held;
        while (step <= n) {
            std::size_t i = n - step;
            if (starts[i] < prefix) break;
            if (same_from(prefix, starts[i])) {
                held = i;
                break;
            }
            fail = i;
            step *= 2;
        }
        if (!held) continue;
        while (fail - *held > 1) {
            std::size_t mid = *held + (fail - *held) / 2;
            if (same_from(prefix, starts[mid])) {
                held = mid;
            } else {
                fail = mid;
            }
        }
        if (prefix + to - starts[*held] < best_prefix + to - best_start) {
            best_prefix = prefix;
            best_start = starts[*held];
        }
    }
    std::printf("%zu %zu\n", best_prefix, best_start);
    return 0;
}

int trim(const Options& o, const std::string& bytes) {
    return o.whole ? trim_whole(o, bytes) : trim_window(o, bytes);
}

std::optional<Options> parse(int argc, char** argv) {
    if (argc < 3) return std::nullopt;
    Options o;
    o.command = argv[1];
    o.file = argv[2];
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--cols") {
            o.cols = static_cast<unsigned>(std::stoul(value));
        } else if (key == "--rows") {
            o.rows = static_cast<unsigned>(std::stoul(value));
        } else if (key == "--from") {
            o.from = std::stoull(value);
        } else if (key == "--prefix") {
            std::istringstream list(value);
            for (std::string n; std::getline(list, n, ',');) o.prefixes.push_back(std::stoull(n));
        } else if (key == "--whole") {
            o.whole = value == "1";
        } else if (key == "--to") {
            o.to = std::stoull(value);
        } else if (key == "--provider") {
            o.provider = value == "claude"  ? ProviderKind::claude
                         : value == "codex" ? ProviderKind::codex
                                            : ProviderKind::shell;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    auto o = parse(argc, argv);
    if (!o || (o->command != "show" && o->command != "trim")) {
        std::fprintf(stderr,
                     "usage: quor-screen-probe show|trim FILE --cols C --rows R [--from N] "
                     "[--to M] [--provider claude|codex|shell] [--whole 1] [--prefix N,...]\n");
        return 2;
    }
    std::ifstream in(o->file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "error: cannot read %s\n", o->file.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (o->to && *o->to > bytes.size()) o->to = bytes.size();
    if (o->from > o->to.value_or(bytes.size())) o->from = o->to.value_or(bytes.size());
    return o->command == "show" ? show(*o, bytes) : trim(*o, bytes);
}
