// The closing and confirming buttons of sheets and confirmations. Each carries a ModalKey that
// binds its keyboard shortcut and shows the key beside the title (ModalKeyHint), in its tool
// tip and in its accessibility hint. Sheet buttons take their shortcuts only this way.
//
// A disabled or hidden button runs its action by no key. `dismiss` answers Return on the
// button and Escape through a companion shortcut with the same action.
#pragma once

#include <QList>
#include <QPointer>
#include <QPushButton>

class QBoxLayout;
class QDialog;
class QShortcut;

namespace quorlex::ui {

enum class ModalKey { primary, cancel, submit, dismiss };
enum class ModalButtonRole { none, cancel, destructive };

// "↩", "Esc", "Ctrl+↩", "↩ / Esc".
QString modalKeyGlyph(ModalKey key);
// "Return", "Escape", "Ctrl+Return", "Return or Escape".
QString modalKeyWords(ModalKey key);
// The chords that run the action; the companion's (Escape for dismiss) come separately.
QList<QKeySequence> modalKeyBindings(ModalKey key);
QList<QKeySequence> modalKeyCompanionBindings(ModalKey key);

// The key's glyph in a small medium-weight font at 80 % opacity; usable on its own.
class ModalKeyHint : public QWidget {
    Q_OBJECT
  public:
    explicit ModalKeyHint(ModalKey key, QWidget* parent = nullptr);

    void setKey(ModalKey key);
    ModalKey key() const { return key_; }
    QString text() const { return modalKeyGlyph(key_); }
    QSize sizeHint() const override;

    static QFont font();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ModalKey key_;
};

class ModalActionButton : public QPushButton {
    Q_OBJECT
  public:
    ModalActionButton(const QString& title, ModalKey key, ModalButtonRole role = ModalButtonRole::none,
                      QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    ModalKey key() const { return key_; }
    void setKey(ModalKey key);
    ModalButtonRole role() const { return role_; }
    // "Title (Key words)".
    QString toolTipText() const;
    const QList<QShortcut*>& shortcuts() const { return shortcuts_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebind();
    void watchWindow();
    void refresh();
    QSize labelSize() const;

    QString title_;
    ModalKey key_;
    ModalButtonRole role_;
    QList<QShortcut*> shortcuts_;
    // Escape reaches the button through its window, not as a shortcut.
    bool takesEscape_ = false;
    QPointer<QWidget> watched_;
};

// The "Done" button that closes `sheet` by accepting it, added at the end of `row`.
ModalActionButton* addDoneButton(QDialog* sheet, QBoxLayout* row);

}  // namespace quorlex::ui
