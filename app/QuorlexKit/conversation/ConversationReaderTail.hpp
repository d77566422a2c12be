// What a conversation reader works out on each render besides its rows: which prompt's group
// shows as working, and whether the session's current provider turn belongs to that prompt.
// A reply seen complete while the agent was idle is remembered, so a working state reported
// again before anything new arrives opens no group.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversation/ConversationHistoryRecord.hpp"
#include "model/ProviderTurn.hpp"

namespace quorlex::conversation {

class ConversationReaderTail {
  public:
    struct Render {
        std::optional<std::string> openPromptID;
        std::map<std::string, ProviderTurn> turns;
    };

    // One render: the open prompt and the turns with the current one attached. Stores the
    // agent's last record as complete when it is idle.
    Render render(const std::vector<ConversationHistoryRecord>& records, bool working,
                  const std::map<std::string, ProviderTurn>& turns, const std::optional<ProviderTurn>& currentTurn);

    const std::optional<std::string>& completedTail() const { return completedTail_; }

  private:
    std::optional<std::string> completedTail_;
};

// `turns` with the prompt mapped to the current turn when that turn began at most three
// seconds before the prompt was recorded and, while it runs, the prompt is the open one. A
// finished entry, or one of another turn, is never replaced.
std::map<std::string, ProviderTurn> turnsIncludingCurrent(const std::map<std::string, ProviderTurn>& turns,
                                                          const std::optional<ProviderTurn>& currentTurn,
                                                          const ConversationHistoryRecord* lastPrompt,
                                                          const std::optional<std::string>& openPromptID);

}  // namespace quorlex::conversation
