/*
 * Turns a ModalKey into glyphs, words and key sequences, and paints a push button that shows its
 * title and its key side by side. Return keys arrive through QShortcut objects and Escape through
 * an event filter on the button's window; both paths end in click(), so a listener of clicked sees
 * the same signal for key and mouse. A new key first rebuilds these bindings, then refreshes text,
 * tip and geometry. The window is looked up again at each show, because the button can change
 * windows after its construction.
 */
#include "ui/ModalActionButton.hpp"

#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "ui/Painting.hpp"
#include "ui/ShortcutText.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {
namespace {

constexpr int titleHintSpacing = 7;

QKeyCombination returnKey() {
    return QKeyCombination(Qt::Key_Return);
}
QKeyCombination escapeKey() {
    return QKeyCombination(Qt::Key_Escape);
}
QKeyCombination submitKey() {
    return QKeyCombination(Qt::ControlModifier, Qt::Key_Return);
}

}  // namespace

QString modalKeyGlyph(ModalKey key) {
    switch (key) {
        case ModalKey::primary: return shortcutText(returnKey());
        case ModalKey::cancel: return shortcutText(escapeKey());
        case ModalKey::submit: return shortcutText(submitKey());
        case ModalKey::dismiss: break;
    }
    // Only dismiss leaves the switch by break, and it names both of its keys.
    return shortcutText(returnKey()) + QStringLiteral(" / ") + shortcutText(escapeKey());
}

QString modalKeyWords(ModalKey key) {
    constexpr auto words = ShortcutStyle::words;
    switch (key) {
        case ModalKey::primary: return shortcutText(returnKey(), words);
        case ModalKey::cancel: return shortcutText(escapeKey(), words);
        case ModalKey::submit: return shortcutText(submitKey(), words);
        case ModalKey::dismiss: break;
    }
    return shortcutText(returnKey(), words) + QStringLiteral(" or ") + shortcutText(escapeKey(), words);
}

QList<QKeySequence> modalKeyBindings(ModalKey key) {
    // The keypad's Enter counts as Return, as in every dialog of the desktop.
    switch (key) {
        case ModalKey::primary:
        case ModalKey::dismiss: return {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
        case ModalKey::cancel: return {QKeySequence(Qt::Key_Escape)};
        case ModalKey::submit:
            return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    }
    return {};
}

// Escape for dismiss goes through the same bind step as the main keys, which makes no shortcut of
// it. shortcuts() therefore holds two entries for dismiss, Return and Enter, and none for cancel.
QList<QKeySequence> modalKeyCompanionBindings(ModalKey key) {
    if (key == ModalKey::dismiss) return {QKeySequence(Qt::Key_Escape)};
    return {};
}

ModalKeyHint::ModalKeyHint(ModalKey key, QWidget* parent) : QWidget(parent), key_(key) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ModalKeyHint::setKey(ModalKey key) {
    key_ = key;
    // Glyphs differ in width and the size policy is fixed, so the layout has to ask for the size
    // again.
    updateGeometry();
    update();
}

QFont ModalKeyHint::font() {
    return uiFont(11, QFont::Medium);
}

QSize ModalKeyHint::sizeHint() const {
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(text()))), int(std::ceil(fm.height()))};
}

void ModalKeyHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor ink = palette().color(QPalette::WindowText);
    // Multiplying keeps a translucent theme colour in proportion: an alpha of 0.5 becomes 0.4, not
    // 0.8.
    ink.setAlphaF(ink.alphaF() * 0.8f);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

ModalActionButton::ModalActionButton(const QString& title, ModalKey key, ModalButtonRole role,
                                     QWidget* parent)
    : QPushButton(parent), title_(title), key_(key), role_(role) {
    // A push button in a QDialog is auto-default unless told otherwise, and Return could then
    // press it by the dialog's own rule, past the key chosen here.
    setAutoDefault(false);
    rebind();
    refresh();
}

void ModalActionButton::setTitle(const QString& title) {
    title_ = title;
    refresh();
}

void ModalActionButton::setKey(ModalKey key) {
    if (key == key_) return;
    key_ = key;
    rebind();
    refresh();
}

QString ModalActionButton::toolTipText() const {
    return title_ + QStringLiteral(" (") + modalKeyWords(key_) + ')';
}

void ModalActionButton::rebind() {
    // The list is cleared straight after the deletion because changeEvent walks it and must not
    // meet deleted shortcuts.
    qDeleteAll(shortcuts_);
    shortcuts_.clear();
    takesEscape_ = false;
    auto bind = [this](const QKeySequence& sequence) {
        // Escape is the sheet's only when it reaches the sheet: an open drop-down or menu takes
        // it first and closes alone, keeping what the sheet holds, so it is no shortcut.
        if (sequence == QKeySequence(Qt::Key_Escape)) {
            takesEscape_ = true;
            return;
        }
        auto* shortcut = new QShortcut(sequence, this);
        // Window context lets the key work while the focus is on another widget of the same
        // window.
        shortcut->setContext(Qt::WindowShortcut);
        // Holding the key down clicks once instead of repeatedly.
        shortcut->setAutoRepeat(false);
        // changeEvent reports only later changes, so a button that is disabled while its key
        // changes needs the state copied here.
        shortcut->setEnabled(isEnabled());
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A pop-up open over the sheet has the keys; nothing acts on the sheet meanwhile.
            if (QApplication::activePopupWidget()) return;
            // click() ignores a disabled button but still acts on a hidden one, so visibility has
            // to be tested here.
            if (isEnabled() && isVisible()) click();
        });
        shortcuts_.append(shortcut);
    };
    for (const QKeySequence& s : modalKeyBindings(key_)) bind(s);
    for (const QKeySequence& s : modalKeyCompanionBindings(key_)) bind(s);
    // Runs after both loops, since they settle takesEscape_, which decides whether a window is
    // watched at all.
    watchWindow();
}

void ModalActionButton::watchWindow() {
    // Without a parent, window() is the button itself; the filter then sits on the button until
    // showEvent finds the real window. A key without Escape gives null, which takes the filter
    // off.
    QWidget* sheet = takesEscape_ ? window() : nullptr;
    if (sheet == watched_) return;
    // watched_ is a QPointer and reads as null once the old window is destroyed, so the filter is
    // removed only from a living one.
    if (watched_) watched_->removeEventFilter(this);
    watched_ = sheet;
    if (sheet) sheet->installEventFilter(this);
}

bool ModalActionButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is ignored, while Shift, Ctrl or Alt with Escape is left to the
        // window. So is Escape when the button is disabled or hidden or a pop-up is open.
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && isEnabled() &&
            isVisible() && !QApplication::activePopupWidget()) {
            click();
            // Consuming the event keeps a QDialog from also handling Escape itself, which would
            // reject it on top of the click.
            return true;
        }
    }
    return QPushButton::eventFilter(watched, event);
}

void ModalActionButton::refresh() {
    // The label is painted; the text (with "&" doubled, so a title never makes a mnemonic) is
    // kept for code that reads the button's text.
    setText(QString(title_).replace(QLatin1Char('&'), QLatin1String("&&")));
    // The accessible name takes the title as given: "Save & Close" is stored as the text "Save &&
    // Close", but is announced with one ampersand.
    setAccessibleName(title_);
    setHelpText(this, toolTipText(), modalKeyWords(key_));
    updateGeometry();
    update();
}

void ModalActionButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        for (QShortcut* s : shortcuts_) s->setEnabled(isEnabled());
    QPushButton::changeEvent(event);
}

void ModalActionButton::showEvent(QShowEvent* event) {
    // The button may have moved into its sheet since it was made.
    watchWindow();
    QPushButton::showEvent(event);
}

QSize ModalActionButton::labelSize() const {
    const QFontMetricsF title(font());
    const QFontMetricsF hint(ModalKeyHint::font());
    const qreal w = title.horizontalAdvance(title_) + titleHintSpacing + hint.horizontalAdvance(modalKeyGlyph(key_));
    return {int(std::ceil(w)), int(std::ceil(std::max(title.height(), hint.height())))};
}

QSize ModalActionButton::sizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    // The style adds its margins around the size measured here, as QPushButton's own measure would
    // leave out the key glyph.
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, labelSize(), this);
}

// The label is never elided, so a layout may not make the button narrower than its full label.
QSize ModalActionButton::minimumSizeHint() const {
    return sizeHint();
}

void ModalActionButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text removed, the style supplies only the bevel; title and glyph are drawn below in
    // their own fonts and inks.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSize label = labelSize();
    const QFontMetricsF titleMetrics(font());
    // Centres the label as one block. For contents 100 wide from x = 0, the integer centre is 49,
    // and a label 60 wide starts at 19.
    QRectF area(QPointF(contents.center().x() - label.width() / 2.0, contents.top()),
                QSizeF(label.width(), contents.height()));
    // The label moves with the bevel by whatever shift the style gives a pressed button.
    if (isDown()) area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                                 style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    // Only the enabled state picks the colour group, so the label keeps its active ink in a window
    // that has lost the focus.
    const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(ink);
    painter.setFont(font());
    const qreal titleWidth = titleMetrics.horizontalAdvance(title_);
    painter.drawText(QRectF(area.left(), area.top(), titleWidth, area.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
    QColor hintInk = ink;
    hintInk.setAlphaF(hintInk.alphaF() * 0.8f);
    painter.setPen(hintInk);
    painter.setFont(ModalKeyHint::font());
    // The glyph gets what the title and gap leave over. Since labelSize rounds up, that is no less
    // than its own width: 60 - 40 - 7 leaves 13 for 12.3.
    painter.drawText(QRectF(area.left() + titleWidth + titleHintSpacing, area.top(),
                            area.width() - titleWidth - titleHintSpacing, area.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, modalKeyGlyph(key_));
}

// The sheet is the button's parent and so owns it. Escape also ends in accept() here, because the
// button's filter takes the key before the dialog can reject.
ModalActionButton* addDoneButton(QDialog* sheet, QBoxLayout* row) {
    auto* done = new ModalActionButton(QStringLiteral("Done"), ModalKey::dismiss, ModalButtonRole::none, sheet);
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    row->addWidget(done);
    return done;
}

}  // namespace quorlex::ui
