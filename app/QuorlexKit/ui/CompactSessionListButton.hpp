// The root window's tool button that shows and hides the session list in a compact window.
#pragma once

#include "ui/WorkspaceToolButton.hpp"

namespace quorlex::ui {

class CompactSessionListButton : public WorkspaceToolButton {
    Q_OBJECT
  public:
    explicit CompactSessionListButton(QWidget* parent = nullptr);

    bool isPresented() const { return presented_; }
    // The owner's flag; shown without signalling.
    void setPresented(bool presented);
    QString accessibilityValue() const;
    QString hintText() const;

    static QKeySequence shortcut();

  signals:
    void presentedChanged(bool presented);

  private:
    void refresh();
    bool presented_ = false;
};

}  // namespace quorlex::ui
