// The one-line rename field of a sidebar row or folder: Return saves the text (not while an
// input method is composing), Escape cancels, and leaving the field any other way cancels.
// Each edit ends exactly once; a save the owner refuses leaves the field open.
#pragma once

#include <QLineEdit>
#include <functional>

namespace quorlex::agents {

class SidebarNameField : public QLineEdit {
    Q_OBJECT
  public:
    SidebarNameField(const QString& name, const QString& label,
                     std::function<bool(const QString&)> save, std::function<void()> cancel,
                     QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    void finish(bool save);

    std::function<bool(const QString&)> save_;
    std::function<void()> cancel_;
    bool composing_ = false;
    bool finished_ = false;
};

}  // namespace quorlex::agents
