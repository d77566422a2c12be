// Copying a whole message of the history text: a small copy button floats in the right margin
// beside the message under the pointer (or, with no pointer over the text, beside the message
// that holds the selection), the context menu of a message offers "Copy message" under the
// message's time, and Ctrl+Shift+C copies the message that holds the selection. What is copied
// is always the record's own text, before rendering. Also the two labels of a message's time.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

#include "conversation/ConversationHistoryRecord.hpp"

class QMenu;
class QToolButton;

namespace quorlex::conversation {

class HistoryTextView;

// The time alone for a moment of today; else month, day and time, with the year when it is not
// this year's. `now` is the moment "today" is taken from.
QString timestampLabel(const QDateTime& at, const QDateTime& now = QDateTime::currentDateTime());
// The same on two lines, date over time, for a narrow space; one line for today.
QString stackedTimestampLabel(const QDateTime& at, const QDateTime& now = QDateTime::currentDateTime());

class HistoryMessageActions : public QObject {
    Q_OBJECT
  public:
    static constexpr int buttonWidth = 24;
    static constexpr int buttonHeight = 22;
    static constexpr int buttonGap = 7;  // from the text column to the button
    // The margin right of the text column that holds the button.
    static constexpr int margin = buttonGap + buttonWidth + 3;

    explicit HistoryMessageActions(HistoryTextView& view);

    // After each render: a button standing for a record no longer shown goes.
    void update();
    // Places the button from the pointer, the selection and the focus as they are now.
    void updateHover();
    // A pointer move over the text, in viewport coordinates.
    void mouseMoved(QPoint point);
    // The menu for a right click at the point: the view's own, with the message's items on top.
    QMenu* menu(QMenu* standard, QPoint point);

    // A message of the view, valid until its next render.
    struct Target {
        const ConversationHistoryRecord& record;
        int start = 0;
        int end = 0;
    };
    std::optional<Target> target(QPoint point) const;
    // The message that holds the whole selection; an insertion point selects its message.
    std::optional<Target> targetContainingSelection() const;
    // Copies the message holding the selection; false when there is none.
    bool copySelectedMessage();

    QToolButton& button() { return *button_; }
    // The message the button stands for.
    struct Shown {
        std::string id;
        std::string revision;
    };
    const std::optional<Shown>& displayed() const { return displayed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place(const std::optional<Target>& target);
    static void copy(const std::string& text);

    HistoryTextView& view_;
    QToolButton* button_;
    std::optional<Shown> displayed_;
};

}  // namespace quorlex::conversation
