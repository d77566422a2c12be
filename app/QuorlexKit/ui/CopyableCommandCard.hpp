// A caption and a command line in a dark, selectable monospaced block, with a Copy button
// that hands the command to the caller (copyRequested); the card never touches the clipboard.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorlex::ui {

class CopyableCommandCard : public QWidget {
    Q_OBJECT
  public:
    CopyableCommandCard(const QString& title, const QString& command, QWidget* parent = nullptr);

    QString title() const;
    QString command() const { return command_; }
    void setCommand(const QString& command);
    QPushButton* copyButton() const { return copy_; }
    QLabel* commandLabel() const { return commandLabel_; }

    // The block's fixed colours, the same in light and dark.
    static QColor blockFill();
    static QColor commandInk();

  signals:
    void copyRequested(const QString& command);

  private:
    void refreshColors();

    QString command_;
    QLabel* title_;
    QPushButton* copy_;
    QLabel* commandLabel_;
};

}  // namespace quorlex::ui
