// Display choices kept in the workspace presentation, saved with it.
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

TerminalDisplayMode QuorAppStore::terminalMode() const {
    const auto mode = fromRawValue<TerminalDisplayMode>(restoration_->presentation().terminalMode);
    if (!mode || *mode == TerminalDisplayMode::split) return TerminalDisplayMode::conversation;
    return *mode;
}

void QuorAppStore::setTerminalMode(TerminalDisplayMode mode) {
    auto presentation = restoration_->presentation();
    presentation.terminalMode = std::string(rawValue(mode));
    // An unchanged presentation is neither stored nor saved.
    restoration_->setPresentation(std::move(presentation));
}

void QuorAppStore::cycleTerminalMode() {
    // A stored split reads as conversation but goes to conversation, like every other mode.
    const bool split = restoration_->presentation().terminalMode == rawValue(TerminalDisplayMode::split);
    setTerminalMode(!split && terminalMode() == TerminalDisplayMode::conversation
                        ? TerminalDisplayMode::fullTerminal
                        : TerminalDisplayMode::conversation);
}

}  // namespace quorlex::store
