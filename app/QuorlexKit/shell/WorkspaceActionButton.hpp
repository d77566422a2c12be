// The header's labelled buttons (search, new session): a symbol, then, unless compact, the
// title and the shortcut in small secondary text, on one line at their ideal width.
#pragma once

#include <QPushButton>

class QLabel;

namespace quorlex::shell {

struct WorkspaceActionLabel {
    QString symbol;
    QString title;
    // As the user reads it, "Ctrl+K".
    QString shortcut;
    bool compact = false;
};

class WorkspaceActionButton : public QPushButton {
    Q_OBJECT
  public:
    explicit WorkspaceActionButton(WorkspaceActionLabel label, QWidget* parent = nullptr);

    const WorkspaceActionLabel& label() const { return label_; }
    void setCompact(bool compact);
    QLabel* titleLabel() const { return title_; }
    QLabel* shortcutLabel() const { return shortcut_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeContent();
    WorkspaceActionLabel label_;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* shortcut_ = nullptr;
};

}  // namespace quorlex::shell
