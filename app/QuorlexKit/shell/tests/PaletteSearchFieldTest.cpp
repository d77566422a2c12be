// The palette's query field: the keys that steer the list, input-method composition, writing
// the owner's query without moving the caret, and the focus token that records and gives back
// the previous focus and text selection.
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "shell/PaletteSearchField.hpp"

namespace quorlex::shell {
namespace {

struct Commands {
    explicit Commands(PaletteSearchField& field)
        : moves(&field, &PaletteSearchField::moveRequested),
          submits(&field, &PaletteSearchField::submitRequested),
          cancels(&field, &PaletteSearchField::cancelRequested) {}
    int count() const { return int(moves.count() + submits.count() + cancels.count()); }
    QSignalSpy moves, submits, cancels;
};

TEST(PaletteSearchField, SteeringKeysBecomeCommandsAndEditingKeysStayWithTheField) {
    PaletteSearchField field(std::make_shared<PaletteInputFocus>());
    field.setQuery(QStringLiteral("abc"));
    Commands spy(field);

    QTest::keyClick(&field, Qt::Key_Down);
    QTest::keyClick(&field, Qt::Key_Down);
    QTest::keyClick(&field, Qt::Key_Up);
    ASSERT_EQ(spy.moves.count(), 3);
    EXPECT_EQ(spy.moves[0][0].toInt(), 1);
    EXPECT_EQ(spy.moves[1][0].toInt(), 1);
    EXPECT_EQ(spy.moves[2][0].toInt(), -1);
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(spy.submits.count(), 2);
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(spy.cancels.count(), 1);

    // Left, Right, Tab, deletion and modified arrows edit as in any field.
    const int before = spy.count();
    field.setCursorPosition(3);
    QTest::keyClick(&field, Qt::Key_Left);
    EXPECT_EQ(field.cursorPosition(), 2);
    QTest::keyClick(&field, Qt::Key_Right);
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.text(), QStringLiteral("ab"));
    QTest::keyClick(&field, Qt::Key_Tab);
    QTest::keyClick(&field, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(spy.count(), before);
}

TEST(PaletteSearchField, KeysGoToTheInputMethodWhileItComposes) {
    PaletteSearchField field(std::make_shared<PaletteInputFocus>());
    Commands spy(field);
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(&field, &composing);
    ASSERT_TRUE(field.isComposing());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return, Qt::Key_Escape})
        QTest::keyClick(&field, key);
    EXPECT_EQ(spy.count(), 0);

    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(&field, &committed);
    EXPECT_FALSE(field.isComposing());
    QTest::keyClick(&field, Qt::Key_Down);
    EXPECT_EQ(spy.moves.count(), 1);
}

TEST(PaletteSearchField, TypingWritesTheQueryAndTheOwnersEqualQueryLeavesTheCaret) {
    PaletteSearchField field(std::make_shared<PaletteInputFocus>());
    QSignalSpy edits(&field, &PaletteSearchField::queryEdited);
    QTest::keyClicks(&field, QStringLiteral("ab"));
    ASSERT_EQ(edits.count(), 2);
    EXPECT_EQ(edits[0][0].toString(), QStringLiteral("a"));
    EXPECT_EQ(edits[1][0].toString(), QStringLiteral("ab"));

    field.setCursorPosition(1);
    field.setQuery(QStringLiteral("ab"));
    EXPECT_EQ(field.cursorPosition(), 1);
    // "é" composed and decomposed are one query.
    field.setQuery(QStringLiteral("caf\u00e9"));
    field.setCursorPosition(2);
    field.setQuery(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(field.text(), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(field.cursorPosition(), 2);
    // A cleared query replaces the text, and writing it is no edit by the user.
    field.setQuery(QString());
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(edits.count(), 2);
}

// A window with a text field holding a selection and the focus, as before the palette opens.
struct FocusWindow : ::testing::Test {
    FocusWindow() {
        auto* column = new QVBoxLayout(&window);
        editor = new QLineEdit(QStringLiteral("hello world"), &window);
        other = new QPlainTextEdit(&window);
        column->addWidget(editor);
        column->addWidget(other);
        window.show();
        editor->setFocus();
        editor->setSelection(6, 5);
    }
    // The palette field shown in the window until it takes the focus.
    PaletteSearchField* showField(const std::shared_ptr<PaletteInputFocus>& token) {
        auto* field = new PaletteSearchField(token, &window);
        window.layout()->addWidget(field);
        field->show();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        return field;
    }
    QWidget window;
    QLineEdit* editor = nullptr;
    QPlainTextEdit* other = nullptr;
};

TEST_F(FocusWindow, TheFieldTakesTheFocusAndClosingGivesFocusAndSelectionBack) {
    auto token = std::make_shared<PaletteInputFocus>();
    auto* field = showField(token);
    EXPECT_EQ(window.focusWidget(), field);
    EXPECT_EQ(token->window(), &window);
    EXPECT_EQ(token->responder(), editor);
    EXPECT_EQ(token->selection(), (PaletteInputFocus::Selection{6, 5}));

    // Shown again in the same window: the token keeps its first capture.
    field->hide();
    field->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(token->responder(), editor);

    delete field;
    token->restore();
    EXPECT_EQ(window.focusWidget(), editor);
    EXPECT_EQ(editor->selectionStart(), 6);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("world"));
}

TEST_F(FocusWindow, ASelectionInAMultiLineEditorComesBackToo) {
    other->setPlainText(QStringLiteral("one\ntwo"));
    other->setFocus();
    QTextCursor cursor = other->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    other->setTextCursor(cursor);
    auto token = std::make_shared<PaletteInputFocus>();
    delete showField(token);
    token->restore();
    EXPECT_EQ(window.focusWidget(), other);
    EXPECT_EQ(other->textCursor().selectedText(), QStringLiteral("two"));
}

TEST_F(FocusWindow, RestoreChangesNothingWhenWhatItRecordedNoLongerFits) {
    // The text shrank: focus comes back, the selection does not.
    {
        auto token = std::make_shared<PaletteInputFocus>();
        delete showField(token);
        editor->setText(QStringLiteral("hello"));
        editor->setCursorPosition(2);
        other->setFocus();
        token->restore();
        EXPECT_EQ(window.focusWidget(), editor);
        EXPECT_FALSE(editor->hasSelectedText());
        EXPECT_EQ(editor->cursorPosition(), 2);
    }
    // The widget moved to another window, or is gone: the focus stays where it is.
    {
        auto token = std::make_shared<PaletteInputFocus>();
        auto* field = showField(token);
        QWidget elsewhere;
        editor->setParent(&elsewhere);
        token->restore();
        EXPECT_EQ(window.focusWidget(), field);
        delete editor;
        editor = nullptr;
        token->restore();
        EXPECT_EQ(window.focusWidget(), field);
    }
    // A window without a focus widget records nothing.
    QWidget bare;
    PaletteInputFocus empty;
    empty.capture(&bare);
    EXPECT_EQ(empty.window(), nullptr);
    empty.restore();
}

}  // namespace
}  // namespace quorlex::shell
