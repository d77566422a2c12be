// The button on a response group's line: it draws the group's segments itself, with heat
// pills behind the tokens and the duration and a chevron when the group can be opened, counts
// the seconds of a running turn, pulses while the agent works, and toggles the group when
// pressed. The buttons stand over the text view's group lines, one per prompt, placed on the
// lines in view; the line's own text stays underneath for selection, copying and reading.
#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversation/ConversationResponses.hpp"

class QTimer;
class QVariantAnimation;

namespace quorlex::conversation {

class HistoryTextView;

class ConversationWorkButton : public QAbstractButton {
    Q_OBJECT
  public:
    ConversationWorkButton(std::string promptID, QWidget* parent);
    ~ConversationWorkButton() override;

    const std::string& promptID() const { return promptID_; }
    const std::optional<ConversationWork>& work() const { return work_; }
    const std::vector<ConversationWork::Segment>& segments() const { return segments_; }

    // Shows a group; the same group again changes nothing.
    void setWork(const ConversationWork& work);
    // The segments for the time now; the title and accessible name follow them.
    void refresh();
    void stopClock();
    void setFocusHighlight(bool on);
    bool focusHighlighted() const { return highlighted_; }
    bool clockRuns() const { return clock_ != nullptr; }
    bool pulses() const { return pulse_ != nullptr; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool hasChevron() const { return work_ && work_->count >= 1; }

    const std::string promptID_;
    std::optional<ConversationWork> work_;
    std::vector<ConversationWork::Segment> segments_;
    QTimer* clock_ = nullptr;
    QVariantAnimation* pulse_ = nullptr;
    double opacity_ = 1;
    bool highlighted_ = false;
};

// The heat fill behind a segment, none for a segment without heat.
std::optional<QColor> segmentFill(const ConversationWork::Segment& segment, bool increasedContrast);

// The buttons of one text view: one per group of the last rows shown, placed over the group
// lines in view and hidden elsewhere; pressing one asks `toggle` for its prompt.
class ConversationWorkButtons : public QObject {
    Q_OBJECT
  public:
    static constexpr int maxWidth = 380;
    static constexpr int workLineHeight = 32;

    ConversationWorkButtons(HistoryTextView& view, std::function<void(const std::string&)> toggle);

    void show(const std::vector<ConversationRow>& rows);
    ConversationWorkButton* button(const std::string& promptID) const;
    // Puts the buttons on their lines now; it also happens after every layout and scroll.
    void place();

  private:
    void schedule();

    HistoryTextView& view_;
    std::function<void(const std::string&)> toggle_;
    std::map<std::string, ConversationWorkButton*> buttons_;
    bool scheduled_ = false;
};

}  // namespace quorlex::conversation
