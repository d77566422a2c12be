// The reader of one conversation over a history text view: it folds the records into rows and
// response groups on every render, keeps which groups are open, opens or closes one when its
// line is clicked, and offers "collapse all" to a header above it, or in a toolbar of its own
// while no header takes it. The live conversation and the history overlay both read through it.
#pragma once

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/ConversationReaderTail.hpp"
#include "conversation/ConversationReaderToolbar.hpp"
#include "conversation/ConversationResponses.hpp"
#include "model/ProviderTurn.hpp"

class QWidget;

namespace quorlex::conversation {

class HistoryTextView;
class ConversationWorkButtons;

// Rows as the text view shows them: a group's line is a record of its own, "work/<prompt>".
std::vector<ConversationHistoryRecord> displayedRecords(const std::vector<ConversationRow>& rows, double now);

class ConversationReader : public QObject {
    Q_OBJECT
  public:
    // Reads into `text`; its inline toolbar row is made a child of `parent`, hidden.
    ConversationReader(HistoryTextView& text, QWidget& parent);

    // Folds `records` into rows and shows them.
    void render(const std::vector<ConversationHistoryRecord>& records, bool working,
                const std::map<std::string, ProviderTurn>& turns, const std::optional<ProviderTurn>& currentTurn);
    void toggleGroup(const std::string& promptID);
    void collapseAll();
    const std::vector<ConversationRow>& rows() const { return rows_; }
    bool canCollapse() const { return canCollapse_; }

    // Inside a header's scope the controls go up to the header; without one the reader shows
    // its own toolbar.
    void setHeaderScope(std::optional<ConversationHeaderScope> scope);
    ConversationHeaderControls headerControls();
    // The controls under the scope given, none without a scope.
    std::optional<ConversationHeaderPresentation> headerPresentation();
    ConversationReaderToolbar& inlineToolbar() { return *toolbar_; }
    // The toolbar with its line under it, for the owner's layout above the text.
    QWidget& toolbarRow() { return *toolbarRow_; }
    // The buttons on the group lines.
    ConversationWorkButtons& workButtons() { return *buttons_; }

  signals:
    // A group opened or closed: the owner renders again.
    void groupsChanged();
    // A link that is not a group's line.
    void linkActivated(const QUrl& url);
    // The controls or their scope changed.
    void headerControlsChanged();

  private:
    void publishControls();

    HistoryTextView& text_;
    std::vector<ConversationRow> rows_;
    std::set<std::string> expanded_;
    ConversationReaderTail tail_;
    const QUuid readerID_ = QUuid::createUuid();
    std::optional<ConversationHeaderScope> headerScope_;
    std::optional<ConversationHeaderPresentation> published_;
    bool canCollapse_ = false;
    ConversationReaderToolbar* toolbar_;
    QWidget* toolbarRow_;
    ConversationWorkButtons* buttons_;
};

}  // namespace quorlex::conversation
