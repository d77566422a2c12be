// The small control above a conversation that tells its lineage (how many chats, from which
// account it moved to which, when) with the conversation's token usage, and opens the earlier
// conversations where they can be reached.
#pragma once

#include <QToolButton>

#include <optional>

#include "agents/ConversationLineage.hpp"
#include "model/ConversationUsage.hpp"

namespace quorlex::agents {

QString lineageTitle(const ConversationLineage& lineage,
                     const std::optional<ConversationUsageSummary>& usage);
QString lineageHelp(const ConversationLineage& lineage,
                    const std::optional<ConversationUsageSummary>& usage);

// What the control shows; it redraws only when this changes.
struct LineageAppearance {
    std::optional<int> count;
    std::string from;
    std::string to;
    std::int64_t switchedAt = 0;
    std::optional<ConversationUsageSummary> usage;
    bool canOpen = false;

    static LineageAppearance of(const ConversationLineage& lineage,
                                const std::optional<ConversationUsageSummary>& usage);
    bool operator==(const LineageAppearance&) const = default;
};

class ConversationLineageButton : public QToolButton {
    Q_OBJECT
  public:
    explicit ConversationLineageButton(QWidget* parent = nullptr);

    // Hidden without a lineage; a plain, non-clickable label without its open action.
    void setLineage(const std::optional<ConversationLineage>& lineage,
              const std::optional<ConversationUsageSummary>& usage);
    bool opens() const { return appearance_ && appearance_->canOpen; }

  signals:
    void openRequested();

  private:
    std::optional<LineageAppearance> appearance_;
};

}  // namespace quorlex::agents
