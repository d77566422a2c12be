// The holder's view of the screen model, over the terminal model of vt/.
#include "holder/screen.hpp"

#include "vt/codex_readers.hpp"
#include "vt/dialog.hpp"
#include "vt/screen.hpp"

namespace quor_holder {

struct Screen::Impl {
    Impl(uint16_t cols, uint16_t rows) : vt(cols, rows) {}
    quor_vt::VtScreen vt;
};

Screen::Screen(uint16_t cols, uint16_t rows) : impl_(std::make_unique<Impl>(cols, rows)) {}
Screen::~Screen() = default;

std::vector<ScreenSignal> Screen::feed(std::string_view bytes) {
    std::vector<ScreenSignal> out;
    for (auto& s : impl_->vt.feed(bytes)) {
        ScreenSignal sig;
        switch (s.kind) {
            case quor_vt::VtSignal::Kind::Bell:
                sig.kind = ScreenSignal::Kind::bell;
                break;
            case quor_vt::VtSignal::Kind::ForegroundColorQuery:
                sig.kind = ScreenSignal::Kind::foreground_query;
                break;
            case quor_vt::VtSignal::Kind::BackgroundColorQuery:
                sig.kind = ScreenSignal::Kind::background_query;
                break;
            case quor_vt::VtSignal::Kind::Notification:
                sig.kind = ScreenSignal::Kind::notification;
                sig.text = std::move(s.body);
                sig.title = std::move(s.title);
                break;
        }
        out.push_back(std::move(sig));
    }
    return out;
}

uint64_t Screen::epoch() const {
    return impl_->vt.screen_epoch();
}
bool Screen::bracketed_paste() const {
    return impl_->vt.bracketed_paste();
}

quor_protocol::TerminalModes Screen::modes() const {
    const auto& vt = impl_->vt;
    return quor_protocol::TerminalModes{vt.alternate_screen(), vt.alternate_scroll(),
                                        vt.mouse_tracking(), vt.mouse_encoding()};
}

bool Screen::cursor_visible() const {
    return impl_->vt.cursor_visible();
}

std::string Screen::state_sequences() const {
    return impl_->vt.state_sequences();
}

uint16_t Screen::active_cols() const {
    return static_cast<uint16_t>(impl_->vt.cols());
}
uint16_t Screen::active_rows() const {
    return static_cast<uint16_t>(impl_->vt.rows());
}
void Screen::resize(uint16_t cols, uint16_t rows) {
    impl_->vt.resize(cols, rows);
}
std::vector<std::string> Screen::visible_lines() const {
    return impl_->vt.visible_lines();
}
std::vector<std::string> Screen::visible_styles(std::size_t rows) const {
    const quor_vt::VtGrid& grid = impl_->vt.active();
    std::vector<std::string> out;
    std::vector<quor_protocol::StyleRun> runs;
    for (unsigned row = 0; row < grid.rows() && row < rows; ++row) {
        runs.clear();
        for (unsigned col = 0; col < grid.cols(); ++col) {
            const quor_vt::VtLook& look = grid.cell(row, col).look;
            if (runs.empty() || runs.back().style != look.style || runs.back().fg != look.fg ||
                runs.back().bg != look.bg)
                runs.push_back({0, look.style, look.fg, look.bg});
            ++runs.back().cells;
        }
        out.push_back(quor_protocol::style_runs_text(runs));
    }
    return out;
}

std::size_t Screen::background_rows() const {
    const quor_vt::VtGrid& grid = impl_->vt.active();
    for (unsigned row = grid.rows(); row > 0; --row)
        if (grid.row_has_background(row - 1)) return row;
    return 0;
}

std::string Screen::pty_tail() const {
    return impl_->vt.pty_tail();
}
Screen::Tail Screen::tail() const {
    auto t = impl_->vt.tail();
    return Tail{std::move(t.text), t.held_back, t.verbatim};
}
std::size_t Screen::tail_size() const {
    return impl_->vt.tail_size();
}
std::size_t Screen::tail_held_back() const {
    return impl_->vt.tail_held_back();
}

quor_protocol::HolderDialog Screen::inspect_dialog(quor_protocol::SessionKind kind) const {
    int provider = kind == quor_protocol::SessionKind::claude  ? 0
                   : kind == quor_protocol::SessionKind::codex ? 1
                                                               : 2;
    quor_vt::DialogState d = quor_vt::inspect_dialog(provider, impl_->vt);
    quor_protocol::HolderDialog out;
    out.state = d.state;
    out.screen_epoch = d.screen_epoch;
    if (d.selected_index) out.selected_index = *d.selected_index;
    out.options = std::move(d.options);
    out.accepts_digit_shortcut = d.accepts_digit_shortcut;
    if (d.positive_option_index) out.positive_option_index = *d.positive_option_index;
    return out;
}

bool Screen::clean_codex_composer() const {
    return quor_vt::clean_codex_composer(impl_->vt.visible_lines());
}

}  // namespace quor_holder
