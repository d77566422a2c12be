// The composer's text area: plain text whose Return and Enter become send requests with a
// delivery mode. It never sends while an input method composes: Return then commits the
// composition as the input method wants.
#pragma once

#include <QPlainTextEdit>

#include "model/Enumerations.hpp"

namespace quorlex::agents {

// What a key press in the composer does.
enum class ComposerKey { queue, newline, sendAuto, standard };

// Return or Enter: Ctrl queues (whatever else is held), Shift inserts a newline, otherwise it
// sends in auto mode unless an input method is composing. Alt does not change the result.
ComposerKey composerKeyAction(int key, Qt::KeyboardModifiers modifiers, bool composing);

class ComposerTextEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit ComposerTextEdit(QWidget* parent = nullptr);

    bool isComposing() const { return composing_; }
    // Replaces the text only when it differs, so the caret and undo history stay otherwise.
    void setTextIfChanged(const QString& text);

  signals:
    void submitRequested(quorlex::SteerMode mode);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool composing_ = false;
};

}  // namespace quorlex::agents
