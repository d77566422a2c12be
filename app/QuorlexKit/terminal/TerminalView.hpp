// The terminal widget: paints our emulator core (changed rows only), sizes its grid from the
// viewport, and turns keys, input-method text, pastes, mouse and wheel into the bytes the
// program reads, all leaving through `sendBytes`. Selection and copy, link hit testing and
// local scroll-back are the view's own.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QRegion>
#include <QString>

#include <memory>
#include <optional>

#include "term/KeyEncoder.hpp"
#include "term/MouseEncoder.hpp"
#include "term/Terminal.hpp"
#include "terminal/TerminalRenderer.hpp"

namespace quorlex::terminal {

class TerminalView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    static constexpr int kDefaultFontSize = 19;
    static constexpr int kMinFontSize = 9, kMaxFontSize = 32;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    term::Terminal& terminal() { return *terminal_; }
    const term::Terminal& terminal() const { return *terminal_; }

    // Program output: fed to the core, then the changed rows are repainted.
    void feed(std::string_view bytes);
    // After direct writes to cells or a reset: repaints the changed rows (and the cursor).
    void refresh();
    // Paints the rows changed since the last paint at once, ahead of events already queued:
    // the echo of a key must not wait behind other views' work.
    void paintChangesNow();

    // Scrolls so that a buffer row (scroll-back included) is the top visible row.
    void scrollToRow(std::size_t row);
    // Shift+PgUp and Shift+PgDn (half a screen, as xterm), Shift+Home and Shift+End (the top
    // and the bottom of the scroll-back) move the view; the program never sees them.
    static bool isScrollBackKey(const QKeyEvent* event);
    // Scrolls for a scroll-back key press; true when it was one.
    bool scrollBackKey(const QKeyEvent* event);

    void setTerminalFont(const QFont& font);
    // Clamped to 9..32; the current size changes nothing.
    void setFontPointSize(int points);
    const QFont& terminalFont() const { return renderer_.font(); }
    QSizeF cellSize() const { return renderer_.cellSize(); }
    // The grid that fits a viewport of this size.
    QSize gridSizeFor(QSize viewport) const;
    // The widget size that shows exactly this grid, the scroll bar's room included.
    QSize sizeForGrid(int cols, int rows) const;

    // Bytes to the program as they are (typed text, a subclass's own key encodings).
    void sendText(std::string_view bytes) { send(bytes); }

    void setBackspaceSendsControlH(bool on) { backspaceSendsControlH_ = on; }
    bool backspaceSendsControlH() const { return backspaceSendsControlH_; }

    // Pasting: bracketed while the program asked for it (mode 2004).
    void pasteText(const QString& text);
    virtual void paste();
    void copySelection();
    QString selectedText() const;
    bool hasSelection() const { return selection_.has_value(); }
    void clearSelection();

    // The link under a point of the viewport: an OSC 8 target, else a plain web address in the
    // row's text.
    std::optional<QString> linkAt(QPoint position) const;
    // The OSC 8 target under a point when the link's text on screen is something else: the
    // pointer over it shows the target, so that text reading as one address cannot hide
    // another.
    std::optional<QString> hiddenTargetAt(QPoint position) const;
    // The web address in a line of text that covers the character at `offset`, found as in
    // notices: no sentence punctuation after it, none with a name, password or control
    // character in it.
    static std::optional<QString> addressAt(const QString& text, qsizetype offset);
    // The cell under a point of the viewport, clamped to the grid.
    QPoint cellAt(QPoint position) const;

  signals:
    void sendBytes(const QByteArray& bytes);
    void gridSizeChanged(int cols, int rows);
    void linkActivated(const QString& link);
    void scrolled();
    void bell();

  protected:
    // Bytes the terminal produces by itself (answers to the program's queries, mouse reports);
    // they leave through `sendBytes`. A subclass may hold or drop them, e.g. while it replays
    // output the program already got answers for.
    virtual void engineOutput(std::string_view bytes) { send(bytes); }
    // After `sendBytes` has handed the bytes on: what only watches them waits for them to go.
    virtual void sent(const QByteArray& bytes) { (void)bytes; }
    // Around output fed through `feed` and a change of the grid; either may replace the
    // emulator's lines.
    virtual void engineWillChange() {}
    virtual void engineDidChange() {}
    // False: the engine keeps the grid it has when the view's own size changes.
    virtual bool fitsEngineToView() const { return true; }
    // Resizes the engine to the view's own grid, when it fits the engine to the view.
    void fitGrid();
    void invalidateRows(unsigned first, unsigned last);
    // Text the input method is composing, not yet committed.
    const QString& preedit() const { return preedit_; }
    // Drops the composition, and tells the input method so.
    void discardPreedit();
    // Rows first..last marked for repainting, glyphs reaching out of their rows included.
    virtual void rowsInvalidated(unsigned first, unsigned last) { (void)first, (void)last; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    struct Position {
        std::size_t row = 0;  // absolute buffer row
        unsigned col = 0;
        bool operator==(const Position&) const = default;
    };

    void send(std::string_view bytes);
    void applyFont(const QFont& font);
    void syncScrollBar();
    void scrollToBottom();
    bool reportsMouse(const QMouseEvent* event) const;
    term::MouseEvent mouseEventAt(QPointF position, Qt::KeyboardModifiers modifiers) const;
    bool sendMouse(const QMouseEvent* event, term::MouseAction action);
    Position positionAt(QPoint point) const;
    void updateSelection(Position head);
    // The selection becomes the primary selection, for a middle-click paste anywhere.
    void offerSelection();
    CursorLook cursorLook() const;
    void fillOutsideGrid(QPainter& painter, const QRect& area) const;
    // The preedit text as painted on a row: on the cursor's, while the cursor shows.
    QString preeditOn(unsigned row) const;
    // Takes, while idle, the X round trip the backing store would make before the next
    // paint over the pixels just shown.
    void settleShownPixels();

    std::unique_ptr<term::Terminal> terminal_;
    TerminalRenderer renderer_;
    bool backspaceSendsControlH_ = false;
    QString preedit_;
    std::optional<Position> anchor_;
    std::optional<SelectionSpan> selection_;
    bool selecting_ = false;
    term::MouseButton heldButton_ = term::MouseButton::None;
    unsigned lastCursorRow_ = 0;
    bool syncingScrollBar_ = false;
    qreal fontRatio_ = 1.0;
    QRegion unpainted_;  // rows invalidated since the last paint
    QRect shown_;        // a pixel of the rows last painted at once, in the window's coordinates
    bool settling_ = false;
};

}  // namespace quorlex::terminal
