// One floating feedback banner of the workspace window. With a dismiss action it is an error
// banner (orange mark, close button, up to 6 lines, tight insets); without, a status banner
// (grey check, 2 lines) that lets clicks through; connecting shows a spinner in place of a mark.
#pragma once

#include <functional>

#include <QFrame>
#include <QString>

class QLabel;
class QProgressBar;
class QHBoxLayout;

namespace quorlex::ui {
class WorkspaceToolButton;
}

namespace quorlex::shell {

class WorkspaceFeedback : public QFrame {
    Q_OBJECT
  public:
    static constexpr int errorLineLimit = 6;
    static constexpr int statusLineLimit = 2;

    explicit WorkspaceFeedback(QWidget* parent = nullptr);

    void setFeedback(const QString& message, std::function<void()> dismiss, bool isConnecting);

    QString message() const { return message_; }
    bool isError() const { return static_cast<bool>(dismiss_); }
    bool isConnecting() const { return isConnecting_; }
    int lineLimit() const { return isError() ? errorLineLimit : statusLineLimit; }
    QLabel* messageLabel() const { return text_; }
    QLabel* indicator() const { return mark_; }
    QProgressBar* spinner() const { return spinner_; }
    ui::WorkspaceToolButton* dismissButton() const { return close_; }
    // As wide as the text on one line; the window caps the width and the text wraps below it.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitLines();

    QHBoxLayout* row_ = nullptr;
    QLabel* mark_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* text_ = nullptr;
    ui::WorkspaceToolButton* close_ = nullptr;
    QString message_;
    std::function<void()> dismiss_;
    bool isConnecting_ = false;
};

}  // namespace quorlex::shell
