// The parts of the parser that do not depend on who applies the actions.
#include "vt/parser/parser.hpp"

namespace quor_vt {

VtParser::VtParser(VtSyntax syntax) : syntax_(syntax) {
    osc_.reserve(syntax == VtSyntax::Full ? kFullOscLimit : kReducedOscLimit);
}

void VtParser::reset() {
    state_ = ParserState::Ground;
    seq_.clear();
    esc_intermediate_count_ = 0;
    escape_invalid_ = false;
    osc_.clear();
    osc_overflow_ = false;
    pending_size_ = 0;
}

void VtParser::enter_escape() {
    state_ = ParserState::Escape;
    esc_intermediate_count_ = 0;
    escape_invalid_ = false;
}

void VtParser::enter_sequence(ParserState state) {
    state_ = state;
    seq_.clear();
    osc_.clear();
    osc_overflow_ = false;
}

bool VtParser::collect(unsigned char b) {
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

}  // namespace quor_vt
