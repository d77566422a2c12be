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

}  // namespace quor_vt
