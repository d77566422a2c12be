// The search box of the workspace lists.
//
// WorkspaceSearchControl is the plain field (fixed 32 px high, gives up width before its
// neighbours). WorkspaceSearchField adds the owner's text and an optional presentation flag:
// when the flag turns on the field takes the keyboard focus (with focusOnOpen), when it turns
// off the focus goes back where it was. Escape first clears a non-empty search; a second
// Escape turns a presented field's flag off; otherwise Escape is left to the window.
#pragma once

#include <optional>

#include <QLineEdit>
#include <QPointer>

namespace quorlex::ui {

class WorkspaceSearchControl : public QLineEdit {
    Q_OBJECT
  public:
    explicit WorkspaceSearchControl(const QString& placeholder,
                                    const std::optional<QString>& accessibleLabel = std::nullopt,
                                    QWidget* parent = nullptr);

    // The width the field asks for when its row has room; the line edit's own when unset.
    void setIdealWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    void refreshIcon();
    QAction* searchIcon_;
    std::optional<int> idealWidth_;
};

class WorkspaceSearchField : public WorkspaceSearchControl {
    Q_OBJECT
  public:
    explicit WorkspaceSearchField(const QString& placeholder, QWidget* parent = nullptr);

    // The owner's text; written into the field only when it differs, so the caret stays.
    void setSearchText(const QString& text);
    // Absent for fields that are always shown.
    void setPresentation(std::optional<bool> presented);
    std::optional<bool> presentation() const { return presentation_; }
    void setFocusOnOpen(bool focusOnOpen) { focusOnOpen_ = focusOnOpen; }
    // The presentation state last acted on in a window.
    bool wasPresented() const { return wasPresented_; }
    QWidget* previousFocus() const { return previousFocus_; }

  signals:
    // The user changed the text (typing, the clear button, Escape).
    void searchTextChanged(const QString& text);
    // Escape closed a presented field.
    void presentationChanged(bool presented);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool handlesEscape() const;
    void applyPresentation();

    std::optional<bool> presentation_;
    bool focusOnOpen_ = true;
    bool wasPresented_ = false;
    QPointer<QWidget> previousFocus_;
};

}  // namespace quorlex::ui
