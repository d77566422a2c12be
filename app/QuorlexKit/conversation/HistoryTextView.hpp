// The history text view: a conversation's records as one selectable text, the user's
// messages in bubbles and the agent's as markdown, each with its time. A render updates only
// the rows that changed and keeps the reading place (an anchor on the row at the top) through
// re-renders, earlier pages prepended and resizes; a view that offers "Latest" follows the
// bottom while it is there. A long conversation opens on its newest rows and puts the earlier
// ones in above over the next turns of the event loop; a long message shows its first screens
// at once and the rest in slices over the next turns. Scrolling to the top asks for earlier
// pages, and scrolling on past the end asks to close.
#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QTextBrowser>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/HistoryColumn.hpp"
#include "conversation/ConversationReadingAnchor.hpp"

#include <qcoro/qcorotask.h>

class QPainter;
class QPainterPath;
class QTextBlock;
class QTimer;
class QToolButton;

namespace quorlex::terminal {
struct SessionPromptFocus;
}

namespace quorlex::conversation {

class ConversationLineageSlot;
class HistoryMessageActions;
class ImageCells;

// A message row of the text and the positions it spans; the record is the view's own, valid
// until the next render (a streaming reply is never copied on the way).
struct HistoryMessage {
    const ConversationHistoryRecord& record;
    int start = 0;
    int end = 0;
};

// The prompt id of the response group whose line the block is; empty for any other block.
QString workLinePrompt(const QTextBlock& block);

class HistoryTextView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit HistoryTextView(QWidget* parent = nullptr);
    ~HistoryTextView() override;

    // The render pass: rows of records kept by revision stay, new ones are put in place.
    void setRecords(std::vector<ConversationHistoryRecord> records);
    const std::vector<ConversationHistoryRecord>& records() const { return records_; }
    // False while a long conversation's earlier rows, or a long message's rest, are still
    // being put in.
    bool showsAllRecords() const;
    // Markdown of a long message put in with its row, a couple of screens of it, and then per
    // turn of the event loop: Qt's document takes about a millisecond for each few kilobytes,
    // and all that goes in before the first paint is parsed, laid out and shaped first.
    static constexpr std::size_t firstSliceBytes = 8 * 1024;
    static constexpr std::size_t nextSliceBytes = 8 * 1024;
    void setSliceBytes(std::size_t first, std::size_t next) { firstSlice_ = first, nextSlice_ = next; }

    void setOffersLatest(bool offers);
    // "Latest" shows only this far from the end, in a viewport at least this tall.
    // Above the first row: a bubble reaches 6 above its words.
    static constexpr int textInsetHeight = 8;
    static constexpr int latestDistance = 42;
    static constexpr int latestViewport = 85;
    // Earlier pages are asked for within a third of the viewport of the top, at most this far.
    static constexpr int earlierZone = 180;
    // The session's prompt, which Escape and a paste hand the keyboard back to.
    void setPromptFocus(std::shared_ptr<const terminal::SessionPromptFocus> focus) { promptFocus_ = std::move(focus); }
    const std::shared_ptr<const terminal::SessionPromptFocus>& promptFocus() const { return promptFocus_; }
    void setCanLoadEarlier(bool can) { canLoadEarlier_ = can; }
    // Whether the first render that brings rows gives this view the keyboard: only in the
    // active window, and not from a widget with this property set (the agent list's key control).
    void setTakesFocusOnLoad(bool takes) { takesFocusOnLoad_ = takes; }
    static constexpr const char* keepsKeyboardProperty = "keepsKeyboardOnLoad";
    bool takesFocusOnLoad() const { return takesFocusOnLoad_; }
    // The text's base size for the terminal's text size: a point larger, and never small.
    void setTextSize(int pixels);
    static constexpr int baseFontSize(int textSize) { return std::max(textSize + 1, 12); }
    // The Edit menu's Copy: a selection in a table's cells first, else the text's own.
    bool canCopySelection() const;
    void copySelection();
    // The text's selection widened by the table it goes on into; none when it goes into none.
    std::optional<std::pair<int, int>> selectionAcrossTable() const;
    // The text's cursor set with the view left where it is, and no new place told.
    void setCursorInPlace(const QTextCursor& cursor);
    // The Edit menu's Paste, as the paste key: the history takes no text, so a paste goes to the
    // prompt while it accepts input. False when it could not be handed there.
    bool canPasteIntoPrompt() const;
    bool pasteIntoPrompt();
    // Where the images of the user's messages come from: `loader` fetches an image's bytes by
    // the id a record names, `keyPrefix` makes those ids unique across conversations.
    using ImageLoader = std::function<QCoro::Task<QByteArray>(std::string)>;
    void setImageSource(std::string keyPrefix, ImageLoader loader);
    ImageCells& imageCells() { return *cells_; }
    // The place to take on the first render, when it still resolves.
    void setInitialAnchor(std::optional<ConversationReadingAnchor> anchor) { initialAnchor_ = std::move(anchor); }
    // The scroll fraction (0 top, 1 bottom) to open at when no anchor resolves; without one, the
    // view opens a little above the bottom.
    void setInitialPosition(std::optional<double> fraction) { initialPosition_ = fraction; }

    // Before a response group opens or closes: the next render puts its line back where it is
    // on screen, ahead of following the bottom.
    void keepWorkLineInPlace(const std::string& promptID);
    // The anchor of the visible top; none while the view follows the bottom.
    std::optional<ConversationReadingAnchor> readingAnchor() const;
    // The scroll value that puts the anchor's character back at its place, when it resolves.
    std::optional<int> position(const ConversationReadingAnchor& anchor) const;
    bool atBottom() const;
    void scrollToLatest();
    QToolButton& latestButton() { return *latest_; }
    // The lineage control's place above the first message; it takes room there only while it
    // shows a control.
    ConversationLineageSlot& lineage() { return *lineage_; }
    // The lineage control while it is on screen in the text, for the accessible order.
    QWidget* visibleLineageControl() const;
    // The response groups' buttons in view, top to bottom.
    std::vector<QWidget*> visibleWorkButtons() const;
    // Tells assistive technology when the controls read with the text (the lineage control,
    // then the groups' buttons in view) changed.
    void announceAccessibleControls();
    // Room above the first message for the lineage control.
    static constexpr int lineageRoom = 30;

    // ---- Finding messages, for the copy actions -----------------------------------------
    HistoryMessageActions& messageActions() { return *actions_; }
    // The message row holding a position; none for a response group's line or past the end.
    std::optional<HistoryMessage> messageContaining(int position) const;
    // What the positions occupy, in viewport coordinates; none for a range of one position or
    // less, or one past the end of the text.
    std::optional<QRect> messageRect(int start, int end) const;
    // The message row at a viewport point's height; none for a response group's line or below
    // the end of the text.
    std::optional<HistoryMessage> messageAt(QPoint viewportPoint) const;
    // The text column of a view `width` wide.
    using Column = HistoryColumn;
    static constexpr int columnCap = historyColumnCap;
    static Column columnFor(int width) { return historyColumnFor(width); }
    // The text column in the viewport: where it starts and how wide it is; the copy button's
    // margin is right of it.
    int textColumnLeft() const;
    int textColumnWidth() const;
    // The bands under the code blocks that reach into `area` (viewport coordinates): the full
    // column, 4 above and below the block's text.
    std::vector<QRectF> codeBands(const QRect& area) const;
    static int timeLabelWidth(int margin) { return historyTimeLabelWidth(margin); }
    bool showsRevision(const std::string& revision) const;
    // True while a render puts its rows in: the message actions wait for its end.
    bool rendering() const { return rendering_; }

    // ---- The user's bubbles -------------------------------------------------------------
    // The bubble of a user row of `textWidth` whose body needs `needed` points unwrapped.
    struct Bubble {
        double width = 0;
        double inset = 0;
        bool centred = false;
    };
    static Bubble bubbleFor(double needed, double textWidth, bool centrable);
    // The bubble's outline: a rounded rectangle with a small tail at its lower trailing corner.
    static QPainterPath bubblePath(const QRectF& rect);
    // The width of the bubble the row of `revision` stands in, 0 when it has none.
    double bubbleWidth(const std::string& revision) const;
    // The box the bubble of the row of `revision` is drawn in (viewport coordinates).
    std::optional<QRectF> bubbleBox(const std::string& revision) const;

  signals:
    void earlierRequested();
    void closeRequested();
    void anchorChanged();
    // The controls read with the text changed; assistive technology has been told.
    void accessibleControlsChanged();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The selection's text with each table written out as its cells' text.
    QMimeData* createMimeDataFromSelection() const override;

  private:
    struct Row;
    struct TableDrag;
    QString tableLinkAt(QPointF viewportPoint) const;
    // A press and drag within one table selects in its cells; one between the text and a cell
    // is the text's own selection up to the table and the table's from its near end.
    bool selectInTable(QPointF viewportPoint);
    // Past the view's top or bottom edge a drag in a table scrolls, as the text's own selection
    // does: by how far past it the pointer is, on each move and while it rests there.
    bool scrollTableDrag(QPointF viewportPoint);
    void stopTableScroll();
    void clearTableSelection();
    void leaveTable(QPointF viewportPoint);
    void selectAcrossTable(QPointF viewportPoint);
    // A Shift-click that goes on from a selection in the cells, or from the text into a cell;
    // false where it is the text's own.
    bool extendSelection(QMouseEvent* event);
    // A third click in the cell just double-clicked selects the cell's paragraph.
    bool selectCellParagraph(QMouseEvent* event);
    void dropTextSelection();
    bool copyTableSelection();
    void insertRows(std::size_t from, std::size_t to);
    void removeRows(std::size_t from, std::size_t to);
    void updateBody(std::size_t row, std::size_t budget);
    int rowStart(std::size_t row) const;
    int rowEnd(std::size_t row) const;
    void placeRows(std::size_t from);
    void separateRows(std::size_t from, std::size_t to);
    void keepingPlace(const std::function<void()>& edit);
    void showEarlierRows(std::size_t count);
    void fillStep();
    std::optional<std::size_t> rowAt(int position) const;
    void restore(const std::optional<ConversationReadingAnchor>& anchor, bool followBottom);
    void scrolled();
    bool navigate(const QKeyEvent& event);
    void placeLatest();
    void rangeMoved();
    void prepareDocument();
    void placeColumn();
    void fitPage();
    void placeLineage();
    void lineageShown(bool shows);
    void paintTimes(QPainter& painter, const QRect& area, std::size_t from);
    void setBubble(std::size_t row);
    QRectF bubbleBox(std::size_t row) const;
    void setBubbles();

    std::vector<ConversationHistoryRecord> records_;
    std::vector<Row> rows_;
    std::vector<int> starts_;  // each row's first position
    std::size_t hidden_ = 0;   // leading records not yet put in; rows_[i] shows records_[hidden_ + i]
    std::size_t firstSlice_ = firstSliceBytes;
    std::size_t nextSlice_ = nextSliceBytes;
    std::optional<ConversationReadingAnchor> initialAnchor_;
    std::optional<double> initialPosition_;
    std::optional<ConversationReadingAnchor> lastAnchor_;
    std::optional<ConversationReadingAnchor> disclosureAnchor_;
    bool offersLatest_ = false;
    std::shared_ptr<const terminal::SessionPromptFocus> promptFocus_;
    std::optional<QPoint> clickFrom_;  // where a press that may still become a plain click began
    QString pressedTableLink_;         // the link in a table a press began on
    std::unique_ptr<TableDrag> tableDrag_;  // while the left button pressed in a table is held
    std::optional<QPointF> cellDoubleClickAt_;  // where a double click in a cell was, and when
    QElapsedTimer cellDoubleClicked_;
    bool cellParagraphHeld_ = false;  // while the button of a third click in a cell is held
    QTimer* tableScroll_ = nullptr;         // repeats the last move of a table drag past the edge
    QPointF tableScrollAt_;
    // The viewport's cursor from before the pointer came onto a table's link, while it is on one.
    std::optional<QCursor> cursorOffTableLink_;
    bool canLoadEarlier_ = false;
    bool takesFocusOnLoad_ = false;
    bool following_ = true;
    bool restoring_ = false;
    bool shown_ = false;
    bool rendering_ = false;
    // While every row is made anew, for colours set as the text was made: how many bytes of each
    // row's markdown were shown, every byte for a finished row.
    std::optional<std::vector<std::size_t>> renderWhole_;
    void renderAgain();
    double downwardPastEnd_ = 0;
    QToolButton* latest_;
    ConversationLineageSlot* lineage_;
    int lineageRoom_ = 0;
    int spaceAbove_ = 0;  // what puts a short conversation at the bottom of the view
    std::vector<const QWidget*> announcedControls_;
    QTimer* fill_;
    HistoryMessageActions* actions_;
    ImageCells* cells_;
};

}  // namespace quorlex::conversation
