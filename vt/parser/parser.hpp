// The byte layer under both terminal models: a state machine that turns terminal output into
// actions (print, execute a control, escape, CSI, OSC and DCS dispatch) for a screen to apply.
// Partial characters and sequences are kept between feeds, so where a chunk ends never changes
// the actions. Two grammars: the holder's reduced one and the DEC ANSI machine of a full
// terminal (see VtSyntax).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/utf8.hpp"

namespace quor_vt {

// Reduced: the holder's screen model. A CSI keeps every byte up to its final byte (controls
// and ESC included) as raw text for the screen to read, 128 bytes at most; ESC P, X, ^ and _
// are plain escapes, so their payload shows as text; a string control ends at BEL or ESC \,
// and ESC followed by anything else abandons it and that byte.
// Full: the DEC ANSI machine. Controls inside a sequence are executed, ESC starts a new
// sequence, CAN and SUB cancel one, CSI parameters are parsed as they arrive (with ':'
// sub-parameters, a private marker and intermediates), DCS strings are passed through and
// SOS, PM and APC strings are skipped.
enum class VtSyntax : std::uint8_t { Reduced, Full };

enum class ParserState : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    Csi,
    Osc,
    OscEscape,
    // Full syntax only.
    CsiIgnore,
    DcsEntry,
    DcsPassthrough,
    DcsEscape,
    IgnoredString,
    IgnoredStringEscape,
};

// A CSI sequence (or a DCS header) as collected. Full syntax fills the parsed fields; Reduced
// fills only `raw` and `final`.
class VtSequence {
  public:
    static constexpr std::size_t kMaxParams = 32;
    static constexpr std::uint32_t kMaxValue = 65535;  // larger numbers are capped
    static constexpr std::size_t kRawLimit = 128;

    unsigned char final() const { return final_; }
    // '<', '=', '>' or '?' right after the introducer, else 0.
    unsigned char marker() const { return marker_; }
    std::string_view intermediates() const {
        return {reinterpret_cast<const char*>(intermediates_.data()), intermediate_count_};
    }
    std::size_t size() const { return count_; }
    // The parameter, or `fallback` when it is absent or empty.
    std::uint32_t param(std::size_t i, std::uint32_t fallback = 0) const {
        return (i < count_ && (flags_[i] & kPresent)) ? values_[i] : fallback;
    }
    // The parameter with 0 read as `fallback` too (counts and positions).
    std::uint32_t count_param(std::size_t i, std::uint32_t fallback = 1) const {
        std::uint32_t v = param(i, 0);
        return v == 0 ? fallback : v;
    }
    bool present(std::size_t i) const { return i < count_ && (flags_[i] & kPresent); }
    // True when the parameter follows a ':' (a sub-parameter of the one before).
    bool is_sub(std::size_t i) const { return i < count_ && (flags_[i] & kSub); }
    // Reduced syntax: every byte between the introducer and the final byte.
    std::string_view raw() const { return {reinterpret_cast<const char*>(raw_.data()), raw_size_}; }

  private:
    friend class VtParser;
    static constexpr std::uint8_t kPresent = 1, kSub = 2;

    void clear() {
        count_ = 0;
        marker_ = 0;
        intermediate_count_ = 0;
        raw_size_ = 0;
        params_full_ = false;
    }

    std::array<std::uint32_t, kMaxParams> values_{};
    std::array<std::uint8_t, kMaxParams> flags_{};
    std::size_t count_ = 0;
    bool params_full_ = false;  // further parameters are dropped
    unsigned char final_ = 0;
    unsigned char marker_ = 0;
    std::array<unsigned char, 2> intermediates_{};
    std::uint8_t intermediate_count_ = 0;
    std::array<unsigned char, kRawLimit> raw_{};
    std::size_t raw_size_ = 0;
};

// An escape sequence: intermediates (0x20..0x2F) and the final byte.
struct VtEscape {
    std::string_view intermediates;
    unsigned char final = 0;
};

// What a screen implements to apply the parser's actions. DCS actions are optional.
template <class A>
concept VtActions = requires(A& a, const unsigned char* bytes, std::size_t n, char32_t cp,
                             unsigned char byte, const VtEscape& esc, const VtSequence& seq,
                             std::string_view text, bool flag) {
    a.print_ascii(bytes, n);  // a run of printable ASCII (0x20..0x7E)
    a.print(cp);              // one decoded character; U+FFFD for bytes that are not UTF-8
    a.execute(byte);          // a C0 control
    a.esc_dispatch(esc);
    a.csi_dispatch(seq);
    a.osc_dispatch(text, flag);  // payload; true when it ended with BEL rather than ST
};

template <class A>
concept VtDcsActions = requires(A& a, const VtSequence& seq, std::string_view text) {
    a.dcs_hook(seq);
    a.dcs_put(text);
    a.dcs_unhook();
};

class VtParser {
  public:
    static constexpr std::size_t kReducedOscLimit = 4096;
    static constexpr std::size_t kFullOscLimit = 16384;

    explicit VtParser(VtSyntax syntax);

    VtSyntax syntax() const { return syntax_; }
    ParserState state() const { return state_; }
    // Back to Ground with nothing pending.
    void reset();

    template <VtActions A>
    void feed(const unsigned char* data, std::size_t size, A& actions);
    template <VtActions A>
    void feed(std::string_view bytes, A& actions) {
        feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), actions);
    }

  private:
    static constexpr char32_t kReplacement = 0xFFFD;
    static bool is_cancel(unsigned char b) { return b == 0x18 || b == 0x1A; }
    static bool flushes_pending(unsigned char b) { return (b >= 0x07 && b <= 0x0D) || b == 0x1B; }
    // Shift out and shift in choose the character set, in the reduced grammar too.
    static bool shifts_set(unsigned char b) { return b == 0x0E || b == 0x0F; }

    template <class A>
    std::size_t ground(const unsigned char* data, std::size_t size, A& actions);
    template <class A>
    void ground_byte(unsigned char b, A& actions);
    template <class A>
    void flush_pending(A& actions);
    template <class A>
    void decode_pending(A& actions);
    template <class A>
    void escape_byte(unsigned char b, A& actions);
    template <class A>
    void escape_intermediate_byte(unsigned char b, A& actions);
    template <class A>
    std::size_t reduced_csi(const unsigned char* data, std::size_t size, A& actions);
    template <class A>
    std::size_t full_csi(const unsigned char* data, std::size_t size, A& actions);
    template <class A>
    void csi_ignore_byte(unsigned char b, A& actions);
    template <class A>
    void dcs_entry_byte(unsigned char b, A& actions);
    template <class A>
    std::size_t dcs_passthrough(const unsigned char* data, std::size_t size, A& actions);
    template <class A>
    void dcs_escape_byte(unsigned char b, A& actions);
    template <class A>
    std::size_t osc(const unsigned char* data, std::size_t size, A& actions);
    template <class A>
    void osc_escape_byte(unsigned char b, A& actions);
    template <class A>
    void ignored_string_byte(unsigned char b, A& actions);
    template <class A>
    void finish_osc(bool bel, A& actions);
    template <class A>
    void unhook(A& actions);

    // Full syntax: one parameter byte (digit, ';', ':', marker or intermediate); false when
    // the sequence turned out malformed.
    inline bool collect(unsigned char b);
    inline void enter_escape();
    inline void enter_sequence(ParserState state);

    VtSyntax syntax_;
    ParserState state_ = ParserState::Ground;
    VtSequence seq_;
    bool escape_invalid_ = false;  // more intermediates than kept
    std::array<unsigned char, 2> esc_intermediates_{};
    std::uint8_t esc_intermediate_count_ = 0;
    std::vector<unsigned char> osc_;  // reserved once, never beyond the syntax's limit
    bool osc_overflow_ = false;
    std::array<unsigned char, 4> pending_{};
    std::size_t pending_size_ = 0;
};

// ---- feed and its states ---------------------------------------------------------------

inline void VtParser::enter_escape() {
    state_ = ParserState::Escape;
    esc_intermediate_count_ = 0;
    escape_invalid_ = false;
}

inline void VtParser::enter_sequence(ParserState state) {
    state_ = state;
    seq_.clear();
    osc_.clear();
    osc_overflow_ = false;
}

inline bool VtParser::collect(unsigned char b) {
    VtSequence& s = seq_;
    if (b >= 0x3C) {
        // A private marker only stands right after the introducer.
        if (s.count_ != 0 || s.marker_ != 0 || s.intermediate_count_ != 0) return false;
        s.marker_ = b;
        return true;
    }
    if (b <= 0x2F) {
        if (s.intermediate_count_ == s.intermediates_.size()) return false;
        s.intermediates_[s.intermediate_count_++] = b;
        return true;
    }
    // Digits and separators; none may follow an intermediate.
    if (s.intermediate_count_ != 0) return false;
    if (s.count_ == 0) {
        s.values_[0] = 0;
        s.flags_[0] = 0;
        s.count_ = 1;
    }
    if (b <= '9') {
        if (s.params_full_) return true;
        std::uint32_t& v = s.values_[s.count_ - 1];
        v = v * 10 + (b - '0');
        if (v > VtSequence::kMaxValue) v = VtSequence::kMaxValue;
        s.flags_[s.count_ - 1] |= VtSequence::kPresent;
        return true;
    }
    if (s.count_ == VtSequence::kMaxParams) {
        s.params_full_ = true;
        return true;
    }
    s.values_[s.count_] = 0;
    s.flags_[s.count_] = b == ':' ? VtSequence::kSub : 0;
    ++s.count_;
    return true;
}

template <VtActions A>
void VtParser::feed(const unsigned char* data, std::size_t size, A& actions) {
    std::size_t pos = 0;
    while (pos < size) {
        switch (state_) {
            case ParserState::Ground:
                pos += ground(data + pos, size - pos, actions);
                break;
            case ParserState::Escape:
                escape_byte(data[pos++], actions);
                break;
            case ParserState::EscapeIntermediate:
                escape_intermediate_byte(data[pos++], actions);
                break;
            case ParserState::Csi:
                pos += syntax_ == VtSyntax::Reduced ? reduced_csi(data + pos, size - pos, actions)
                                                    : full_csi(data + pos, size - pos, actions);
                break;
            case ParserState::CsiIgnore:
                csi_ignore_byte(data[pos++], actions);
                break;
            case ParserState::DcsEntry:
                dcs_entry_byte(data[pos++], actions);
                break;
            case ParserState::DcsPassthrough:
                pos += dcs_passthrough(data + pos, size - pos, actions);
                break;
            case ParserState::DcsEscape:
                dcs_escape_byte(data[pos++], actions);
                break;
            case ParserState::Osc:
                pos += osc(data + pos, size - pos, actions);
                break;
            case ParserState::OscEscape:
                osc_escape_byte(data[pos++], actions);
                break;
            case ParserState::IgnoredString:
            case ParserState::IgnoredStringEscape:
                ignored_string_byte(data[pos++], actions);
                break;
        }
    }
}

template <class A>
std::size_t VtParser::ground(const unsigned char* data, std::size_t size, A& actions) {
    if (pending_size_ == 0) {
        // Text and controls are taken in one go: runs of printable ASCII, complete characters
        // and C0 controls. ESC and a cut-off or invalid character go byte by byte.
        std::size_t pos = 0;
        while (pos < size) {
            std::size_t end = pos;
            while (end < size && static_cast<unsigned char>(data[end] - 0x20) < 0x5F) ++end;
            if (end > pos) {
                actions.print_ascii(data + pos, end - pos);
                pos = end;
                continue;
            }
            const unsigned char b = data[pos];
            if (b < 0x20 && b != 0x1B) {
                // Nothing is pending, so no control needs a flush first.
                if (flushes_pending(b) || shifts_set(b) || syntax_ == VtSyntax::Full)
                    actions.execute(b);
                ++pos;
                continue;
            }
            if (b == 0x7F) {
                ++pos;
                continue;
            }
            if (b < 0x80) break;
            auto r = quor_protocol::utf8::utf8_step(data + pos, size - pos);
            if (r.step != quor_protocol::utf8::Utf8Step::valid) break;
            actions.print(r.cp);
            pos += r.length;
        }
        if (pos + 1 < size && data[pos] == 0x1B && data[pos + 1] == '[') {
            // The commonest sequence start skips the escape state.
            enter_sequence(ParserState::Csi);
            return pos + 2;
        }
        if (pos > 0) return pos;
    }
    ground_byte(data[0], actions);
    return 1;
}

template <class A>
void VtParser::ground_byte(unsigned char b, A& actions) {
    if (b == 0x1B) {
        flush_pending(actions);
        enter_escape();
        return;
    }
    if (b < 0x20) {
        // The reduced grammar ignores the controls it does not act on, keeping a pending
        // character intact across them.
        if (flushes_pending(b) || syntax_ == VtSyntax::Full) {
            flush_pending(actions);
            actions.execute(b);
        } else if (shifts_set(b)) {
            actions.execute(b);
        }
        return;
    }
    if (b == 0x7F) return;
    // Pending bytes are at most an incomplete, so far valid sequence: room remains for one.
    pending_[pending_size_++] = b;
    decode_pending(actions);
}

template <class A>
void VtParser::flush_pending(A& actions) {
    if (pending_size_ == 0) return;
    pending_size_ = 0;
    actions.print(kReplacement);
}

template <class A>
void VtParser::decode_pending(A& actions) {
    using quor_protocol::utf8::Utf8Step;
    while (pending_size_ > 0) {
        auto r = quor_protocol::utf8::utf8_step(pending_.data(), pending_size_);
        if (r.step == Utf8Step::incomplete) return;
        actions.print(r.step == Utf8Step::valid ? r.cp : kReplacement);
        std::size_t used = r.length < pending_size_ ? r.length : pending_size_;
        for (std::size_t i = used; i < pending_size_; ++i) pending_[i - used] = pending_[i];
        pending_size_ -= used;
    }
}

template <class A>
void VtParser::escape_byte(unsigned char b, A& actions) {
    if (syntax_ == VtSyntax::Reduced) {
        state_ = ParserState::Ground;
        if (b == '[') {
            enter_sequence(ParserState::Csi);
        } else if (b == ']') {
            enter_sequence(ParserState::Osc);
        } else if (b >= 0x20 && b <= 0x2F) {
            esc_intermediates_[esc_intermediate_count_++] = b;
            state_ = ParserState::EscapeIntermediate;
        } else if (b >= 0x30 && b <= 0x7E) {
            actions.esc_dispatch(VtEscape{{}, b});
        }
        return;
    }
    if (b < 0x20) {
        if (b == 0x1B) {
            enter_escape();
        } else if (is_cancel(b)) {
            state_ = ParserState::Ground;
        } else {
            actions.execute(b);
        }
        return;
    }
    switch (b) {
        case '[':
            enter_sequence(ParserState::Csi);
            return;
        case ']':
            enter_sequence(ParserState::Osc);
            return;
        case 'P':
            enter_sequence(ParserState::DcsEntry);
            return;
        case 'X':
        case '^':
        case '_':
            state_ = ParserState::IgnoredString;
            return;
        default:
            break;
    }
    if (b <= 0x2F) {
        esc_intermediates_[esc_intermediate_count_++] = b;
        state_ = ParserState::EscapeIntermediate;
    } else if (b <= 0x7E) {
        state_ = ParserState::Ground;
        actions.esc_dispatch(VtEscape{{}, b});
    } else if (b >= 0x80) {
        state_ = ParserState::Ground;
        ground_byte(b, actions);
    }
}

template <class A>
void VtParser::escape_intermediate_byte(unsigned char b, A& actions) {
    auto dispatch = [&] {
        state_ = ParserState::Ground;
        if (escape_invalid_) return;
        std::string_view inter(reinterpret_cast<const char*>(esc_intermediates_.data()),
                               esc_intermediate_count_);
        actions.esc_dispatch(VtEscape{inter, b});
    };
    if (b >= 0x30 && b <= 0x7E) {
        dispatch();
        return;
    }
    bool full = syntax_ == VtSyntax::Full;
    if (b >= 0x20 && b <= 0x2F) {
        if (esc_intermediate_count_ < esc_intermediates_.size()) {
            esc_intermediates_[esc_intermediate_count_++] = b;
        } else {
            escape_invalid_ = true;
        }
        return;
    }
    // Reduced: every other byte is ignored and the sequence stays open.
    if (!full) return;
    if (b == 0x1B) {
        enter_escape();
    } else if (is_cancel(b)) {
        state_ = ParserState::Ground;
    } else if (b < 0x20) {
        actions.execute(b);
    } else if (b >= 0x80) {
        state_ = ParserState::Ground;
        ground_byte(b, actions);
    }
}

template <class A>
std::size_t VtParser::reduced_csi(const unsigned char* data, std::size_t size, A& actions) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = data[i];
        if (b >= 0x40 && b <= 0x7E) {
            seq_.final_ = b;
            state_ = ParserState::Ground;
            actions.csi_dispatch(seq_);
            return i + 1;
        }
        if (seq_.raw_size_ == VtSequence::kRawLimit) {
            // Overlong: the sequence is abandoned and this byte dropped.
            state_ = ParserState::Ground;
            return i + 1;
        }
        seq_.raw_[seq_.raw_size_++] = b;
    }
    return size;
}

template <class A>
std::size_t VtParser::full_csi(const unsigned char* data, std::size_t size, A& actions) {
    VtSequence& seq = seq_;
    std::size_t i = 0;
    while (i < size) {
        unsigned char b = data[i];
        const bool plain = seq.intermediate_count_ == 0;
        if (static_cast<unsigned char>(b - '0') <= 9 && plain) {
            // A run of digits goes into the current parameter in one loop.
            if (seq.count_ == 0) {
                seq.values_[0] = 0;
                seq.flags_[0] = 0;
                seq.count_ = 1;
            }
            std::uint32_t v = seq.values_[seq.count_ - 1];
            do {
                v = v * 10 + (b - '0');
                if (v > VtSequence::kMaxValue) v = VtSequence::kMaxValue;
                if (++i == size) break;
                b = data[i];
            } while (static_cast<unsigned char>(b - '0') <= 9);
            if (!seq.params_full_) {
                seq.values_[seq.count_ - 1] = v;
                seq.flags_[seq.count_ - 1] |= VtSequence::kPresent;
            }
            continue;
        }
        ++i;
        if (b >= 0x20 && b <= 0x3F) {
            if (!collect(b)) {
                state_ = ParserState::CsiIgnore;
                return i;
            }
            continue;
        }
        if (b >= 0x40 && b <= 0x7E) {
            seq.final_ = b;
            state_ = ParserState::Ground;
            actions.csi_dispatch(seq);
        } else if (b == 0x1B) {
            enter_escape();
        } else if (is_cancel(b)) {
            state_ = ParserState::Ground;
        } else if (b < 0x20) {
            actions.execute(b);
            continue;
        } else if (b >= 0x80) {
            state_ = ParserState::CsiIgnore;
        } else {
            continue;  // DEL
        }
        return i;
    }
    return size;
}

template <class A>
void VtParser::csi_ignore_byte(unsigned char b, A& actions) {
    if (b >= 0x40 && b <= 0x7E) {
        state_ = ParserState::Ground;
    } else if (b == 0x1B) {
        enter_escape();
    } else if (is_cancel(b)) {
        state_ = ParserState::Ground;
    } else if (b < 0x20) {
        actions.execute(b);
    }
}

template <class A>
void VtParser::dcs_entry_byte(unsigned char b, A& actions) {
    if (b >= 0x20 && b <= 0x3F) {
        if (!collect(b)) state_ = ParserState::IgnoredString;
    } else if (b >= 0x40 && b <= 0x7E) {
        seq_.final_ = b;
        state_ = ParserState::DcsPassthrough;
        if constexpr (VtDcsActions<A>) actions.dcs_hook(seq_);
    } else if (b == 0x1B) {
        enter_escape();
    } else if (is_cancel(b)) {
        state_ = ParserState::Ground;
    } else if (b >= 0x80) {
        state_ = ParserState::IgnoredString;
    }
}

template <class A>
std::size_t VtParser::dcs_passthrough(const unsigned char* data, std::size_t size, A& actions) {
    std::size_t n = 0;
    while (n < size && data[n] != 0x1B && !is_cancel(data[n]) && data[n] != 0x7F) ++n;
    if (n > 0) {
        if constexpr (VtDcsActions<A>) {
            actions.dcs_put(std::string_view(reinterpret_cast<const char*>(data), n));
        }
        return n;
    }
    unsigned char b = data[0];
    if (b == 0x1B) {
        state_ = ParserState::DcsEscape;
    } else if (is_cancel(b)) {
        unhook(actions);
        state_ = ParserState::Ground;
    }
    return 1;
}

template <class A>
void VtParser::dcs_escape_byte(unsigned char b, A& actions) {
    unhook(actions);
    if (b == '\\') {
        state_ = ParserState::Ground;
        return;
    }
    enter_escape();
    escape_byte(b, actions);
}

template <class A>
void VtParser::unhook(A& actions) {
    if constexpr (VtDcsActions<A>) actions.dcs_unhook();
}

template <class A>
std::size_t VtParser::osc(const unsigned char* data, std::size_t size, A& actions) {
    const bool full = syntax_ == VtSyntax::Full;
    const std::size_t limit = full ? kFullOscLimit : kReducedOscLimit;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char b = data[i];
        if (b == 0x07) {
            finish_osc(true, actions);
            state_ = ParserState::Ground;
            return i + 1;
        }
        if (b == 0x1B) {
            state_ = ParserState::OscEscape;
            return i + 1;
        }
        if (full && b < 0x20) {
            if (is_cancel(b)) {
                state_ = ParserState::Ground;
                return i + 1;
            }
            continue;
        }
        if (osc_.size() < limit) {
            osc_.push_back(b);
        } else {
            osc_overflow_ = true;
        }
    }
    return size;
}

template <class A>
void VtParser::osc_escape_byte(unsigned char b, A& actions) {
    state_ = ParserState::Ground;
    if (b == '\\') {
        finish_osc(false, actions);
        return;
    }
    if (syntax_ == VtSyntax::Reduced) return;  // abandoned; the byte is consumed
    // Any escape ends the string; the byte after ESC starts the next sequence.
    finish_osc(false, actions);
    enter_escape();
    escape_byte(b, actions);
}

template <class A>
void VtParser::finish_osc(bool bel, A& actions) {
    // The reduced grammar handles an overlong string cut; the full one drops it, since a cut
    // link or title would be wrong.
    if (!(osc_overflow_ && syntax_ == VtSyntax::Full)) {
        actions.osc_dispatch(
            std::string_view(reinterpret_cast<const char*>(osc_.data()), osc_.size()), bel);
    }
    osc_.clear();
    osc_overflow_ = false;
}

template <class A>
void VtParser::ignored_string_byte(unsigned char b, A& actions) {
    if (state_ == ParserState::IgnoredStringEscape) {
        if (b == '\\') {
            state_ = ParserState::Ground;
            return;
        }
        enter_escape();
        escape_byte(b, actions);
        return;
    }
    if (b == 0x1B) {
        state_ = ParserState::IgnoredStringEscape;
    } else if (is_cancel(b)) {
        state_ = ParserState::Ground;
    }
}

}  // namespace quor_vt
