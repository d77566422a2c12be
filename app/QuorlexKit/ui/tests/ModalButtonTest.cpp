// Shortcut texts, and the modal action buttons with their key bindings and hints.
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "TestSupport.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/ShortcutText.hpp"

namespace quorlex::ui {
namespace {

// The default style draws the arrows and Return as symbols and shortens Escape to "Esc", while the
// words style spells them out. Modifiers come out as Ctrl, Alt, Shift however the chord was put
// together, and META is named Super.
TEST(ShortcutText, LinuxFormByTable) {
    const struct {
        QKeyCombination chord;
        const char* glyphs;
        const char* words;
    } cases[] = {
        {Qt::CTRL | Qt::SHIFT | Qt::Key_N, "Ctrl+Shift+N", "Ctrl+Shift+N"},
        {Qt::ALT | Qt::Key_Up, "Alt+\u2191", "Alt+Up"},
        {Qt::ALT | Qt::Key_Down, "Alt+\u2193", "Alt+Down"},
        {Qt::CTRL | Qt::Key_1, "Ctrl+1", "Ctrl+1"},
        {Qt::CTRL | Qt::Key_Return, "Ctrl+\u21A9", "Ctrl+Return"},
        {QKeyCombination(Qt::Key_Escape), "Esc", "Escape"},
        {QKeyCombination(Qt::Key_F2), "F2", "F2"},
        {Qt::META | Qt::Key_K, "Super+K", "Super+K"},
        {Qt::SHIFT | Qt::ALT | Qt::CTRL | Qt::Key_Left, "Ctrl+Alt+Shift+\u2190", "Ctrl+Alt+Shift+Left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortcutText(c.chord), QString::fromUtf8(c.glyphs));
        EXPECT_EQ(shortcutText(QKeySequence(c.chord), ShortcutStyle::words), QString::fromUtf8(c.words));
    }
    // An empty sequence gives an empty text, not a stray "+" or modifier name.
    EXPECT_EQ(shortcutText(QKeySequence()), QString());
}

// A sheet-like window with a text field holding the focus and one button.
struct Sheet {
    // Adding the field and the button to the window's layout makes the window their parent, so
    // they are deleted with it and need no delete here.
    explicit Sheet(ModalKey key, const QString& title = QStringLiteral("Connect")) {
        auto* column = new QVBoxLayout(&window);
        field = new QLineEdit;
        button = new ModalActionButton(title, key);
        column->addWidget(field);
        column->addWidget(button);
    }
    // Window shortcuts fire only in an active window, so this waits for activation before it hands
    // the focus to the field. It returns false when the window did not become active in time, and
    // callers assert on that rather than count clicks that could not come.
    bool showActive() {
        window.show();
        window.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&window);
        field->setFocus();
        return active;
    }
    QWidget window;
    QLineEdit* field;
    ModalActionButton* button;
};

TEST(ModalActionButton, KeysGlyphsAndHintsByTable) {
    const struct {
        ModalKey key;
        const char* glyph;
        const char* words;
        // Clicks expected from each key alone. Return and keypad Enter are different key codes in
        // Qt and are therefore counted apart.
        int byReturn, byEnter, byEscape, byCtrlReturn;
    } cases[] = {
        {ModalKey::primary, "\u21A9", "Return", 1, 1, 0, 0},
        {ModalKey::cancel, "Esc", "Escape", 0, 0, 1, 0},
        {ModalKey::submit, "Ctrl+\u21A9", "Ctrl+Return", 0, 0, 0, 1},
        {ModalKey::dismiss, "\u21A9 / Esc", "Return or Escape", 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        Sheet sheet(c.key);
        ASSERT_TRUE(sheet.showActive());
        EXPECT_EQ(modalKeyGlyph(c.key), QString::fromUtf8(c.glyph));
        EXPECT_EQ(sheet.button->accessibleName(), QStringLiteral("Connect"));
        EXPECT_EQ(sheet.button->accessibleDescription(), QString::fromUtf8(c.words));
        EXPECT_EQ(sheet.button->toolTip(), QStringLiteral("Connect (") + QString::fromUtf8(c.words) + ')');
        // One spy runs through all four keys and is not cleared, so each expectation is a running
        // sum: for dismiss the count goes 1, 2, 3 and then stays at 3.
        QSignalSpy clicks(sheet.button, &QPushButton::clicked);
        // The keys go to the text field, not to the button, which shows that the binding works
        // while the user is typing.
        QTest::keyClick(sheet.field, Qt::Key_Return);
        EXPECT_EQ(clicks.count(), c.byReturn);
        QTest::keyClick(sheet.field, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks.count(), c.byReturn + c.byEnter);
        QTest::keyClick(sheet.field, Qt::Key_Escape);
        EXPECT_EQ(clicks.count(), c.byReturn + c.byEnter + c.byEscape);
        // Ctrl+Return belongs to submit alone; primary and dismiss must not take it for a plain
        // Return.
        QTest::keyClick(sheet.field, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks.count(), c.byReturn + c.byEnter + c.byEscape + c.byCtrlReturn);
    }
}

TEST(ModalActionButton, DisabledOrHiddenButtonRunsByNoKey) {
    for (ModalKey key : {ModalKey::primary, ModalKey::cancel, ModalKey::submit, ModalKey::dismiss}) {
        Sheet sheet(key);
        ASSERT_TRUE(sheet.showActive());
        QSignalSpy clicks(sheet.button, &QPushButton::clicked);
        // The mouse click is tried as well, so the disabled state is checked by both routes before
        // the button is enabled again.
        sheet.button->setEnabled(false);
        QTest::mouseClick(sheet.button, Qt::LeftButton);
        for (auto chord : {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::Key_Escape),
                           QKeyCombination(Qt::ControlModifier, Qt::Key_Return)})
            QTest::keyClick(sheet.field, chord.key(), chord.keyboardModifiers());
        EXPECT_EQ(clicks.count(), 0);
        // Enabled before it is hidden, so that the second round tests hiding on its own.
        sheet.button->setEnabled(true);
        sheet.button->hide();
        for (auto chord : {QKeyCombination(Qt::Key_Return), QKeyCombination(Qt::Key_Escape),
                           QKeyCombination(Qt::ControlModifier, Qt::Key_Return)})
            QTest::keyClick(sheet.field, chord.key(), chord.keyboardModifiers());
        EXPECT_EQ(clicks.count(), 0);
    }
}

TEST(ModalActionButton, DismissCompanionAddsNothingToTheSize) {
    ModalActionButton primary(QStringLiteral("Done"), ModalKey::primary);
    ModalActionButton dismiss(QStringLiteral("Done"), ModalKey::dismiss);
    // Return and Enter; Escape reaches it through its window.
    EXPECT_EQ(dismiss.shortcuts().size(), 2);
    // The same count as for dismiss: the Escape that dismiss also answers to is not in the list.
    EXPECT_EQ(primary.shortcuts().size(), 2);
    const QFontMetricsF hint(ModalKeyHint::font());
    const qreal extraGlyph = hint.horizontalAdvance(modalKeyGlyph(ModalKey::dismiss)) -
                             hint.horizontalAdvance(modalKeyGlyph(ModalKey::primary));
    EXPECT_NEAR(dismiss.sizeHint().width() - primary.sizeHint().width(), extraGlyph, 1.0);
    // Changing the key rebinds at once.
    dismiss.setKey(ModalKey::cancel);
    // Going from dismiss to cancel takes the list from two shortcuts to none, so Return and Enter
    // have to be dropped and not merely joined by the new key.
    EXPECT_EQ(dismiss.shortcuts().size(), 0);
    EXPECT_EQ(dismiss.toolTip(), QStringLiteral("Done (Escape)"));
}

TEST(ModalActionButton, TitlesAreShownVerbatim) {
    // With no title the tool tip keeps the space before the bracket, and the key hint still gives
    // the button a width.
    ModalActionButton empty(QString(), ModalKey::primary);
    EXPECT_EQ(empty.toolTip(), QStringLiteral(" (Return)"));
    EXPECT_GT(empty.sizeHint().width(), 0);

    // "%1" would be replaced if the title were used as a pattern for QString::arg, and "&" would
    // turn into a mnemonic if it reached the button text undoubled. Hence title() and text()
    // differ.
    const QString odd = QStringLiteral("Save %1 & 50%");
    ModalActionButton verbatim(odd, ModalKey::submit, ModalButtonRole::destructive);
    EXPECT_EQ(verbatim.title(), odd);
    EXPECT_EQ(verbatim.accessibleName(), odd);
    EXPECT_EQ(verbatim.toolTip(), odd + QStringLiteral(" (Ctrl+Return)"));
    EXPECT_EQ(verbatim.role(), ModalButtonRole::destructive);
    // No mnemonic comes from the "&": Alt+5 does nothing.
    EXPECT_EQ(verbatim.text(), QStringLiteral("Save %1 && 50%"));

    ModalKeyHint hint(ModalKey::dismiss);
    EXPECT_EQ(hint.text(), QStringLiteral("\u21A9 / Esc"));
    EXPECT_GT(hint.sizeHint().width(), 0);
}

}  // namespace
}  // namespace quorlex::ui

namespace quorlex::ui {
namespace {

// Esc while a drop-down of the sheet is open closes the drop-down alone; the next Esc, with
// nothing open, is the sheet's.
TEST(ModalActionButton, EscapeInAnOpenDropDownClosesOnlyTheDropDown) {
    // Both keys that answer to Escape are tried, as either could take the key away from the open
    // list.
    for (ModalKey key : {ModalKey::cancel, ModalKey::dismiss}) {
        Sheet sheet(key, QStringLiteral("Cancel"));
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("This computer"), QStringLiteral("Desk")});
        sheet.window.layout()->addWidget(combo);
        ASSERT_TRUE(sheet.showActive());
        sheet.field->setText(QStringLiteral("typed"));
        QSignalSpy clicks(sheet.button, &QPushButton::clicked);
        combo->setFocus();
        combo->showPopup();
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        // The key is sent where a real one would go: to the widget with the focus, or to the popup
        // itself when nothing has it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : popup;
        QTest::keyClick(target, Qt::Key_Escape);
        // Waits for the popup to be gone, since closing may need the event loop; the second Escape
        // would otherwise reach a list that is still open.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_EQ(sheet.field->text(), QStringLiteral("typed"));
        QTest::keyClick(combo, Qt::Key_Escape);
        EXPECT_EQ(clicks.count(), 1);
    }
}

// A sheet's "Done" ends it as accepted, by click and by Escape alike, after whatever the
// footer already holds.
TEST(ModalActionButton, DoneButtonAcceptsItsSheet) {
    // A new dialog for each way of closing, so that the result of the first cannot pass for that
    // of the second.
    for (bool byEscape : {false, true}) {
        QDialog sheet;
        auto* column = new QVBoxLayout(&sheet);
        auto* field = new QLineEdit;
        column->addWidget(field);
        auto* footer = new QHBoxLayout;
        footer->addStretch(1);
        ModalActionButton* done = addDoneButton(&sheet, footer);
        column->addLayout(footer);
        EXPECT_EQ(done->title(), QStringLiteral("Done"));
        EXPECT_EQ(done->key(), ModalKey::dismiss);
        // The footer already holds a stretch, so the button has to be appended after it, at the
        // trailing end.
        EXPECT_EQ(footer->indexOf(done), footer->count() - 1);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        field->setFocus();
        if (byEscape)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            done->click();
        EXPECT_FALSE(sheet.isVisible());
        // QDialog itself answers Escape by rejecting. Accepted therefore shows that the button
        // took the key before the dialog did.
        EXPECT_EQ(sheet.result(), QDialog::Accepted) << (byEscape ? "escape" : "click");
    }
}

}  // namespace
}  // namespace quorlex::ui
