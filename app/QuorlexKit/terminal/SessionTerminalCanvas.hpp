// The terminal widget as a live session's canvas: it tells the coordinator which bytes the
// operator typed and which the emulator produced, drops the emulator's answers while a frame
// is replayed (the program got its answers from the holder already), reports its grid for the
// session's pseudo-terminal, shows the attach notice, and keeps the app's own Ctrl+Shift
// shortcuts out of the program's Ctrl keys.
#pragma once

#include <QLabel>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/enums.hpp"
#include "term/TerminalDraftUndo.hpp"
#include "terminal/TerminalClipboardImage.hpp"
#include "terminal/TerminalCodeColors.hpp"
#include "terminal/TerminalFramePainter.hpp"
#include "terminal/TerminalView.hpp"

namespace quorlex::terminal {

class SessionTerminalCanvas : public TerminalView, public PaintTarget {
    Q_OBJECT

  public:
    static constexpr int kMinReportWidth = 80, kMinReportHeight = 60;
    static constexpr int kMinCols = 12, kMinRows = 5, kMaxCols = 400, kMaxRows = 200;
    static constexpr const char* connectingText = "Connecting terminal\u2026";
    static constexpr const char* nothingToUndoText = "No draft edit to undo in this terminal.";
    static constexpr const char* nothingToRedoText = "No draft edit to redo.";
    static constexpr const char* draftChangedText =
        "The draft or cursor changed. Undo is available for edits made at the current prompt.";
    static constexpr auto undoRetryPeriod = std::chrono::milliseconds(40);
    static constexpr int undoRetries = 12;

    // The session run whose prompt draft the history belongs to.
    struct DraftTarget {
        std::string id;
        std::int64_t startedAt = 0;
        std::optional<std::string> account;
        bool operator==(const DraftTarget&) const = default;
    };

    explicit SessionTerminalCanvas(QWidget* parent = nullptr);

    // Set for the duration of a paint.
    bool replaying = false;
    bool missingMouseNegotiation = false;
    // False: typing, pastes and mouse presses send nothing.
    bool operatorInputEnabled = true;
    // Typing switched off drops what the input method was composing: its late commit is
    // ignored.
    void setOperatorInputEnabled(bool on);
    void discardMarkedInput();
    // Take the keyboard once, when first large enough in the active window with nothing else
    // focused.
    bool offersInitialFocus = true;
    // The history reader over the terminal closed: the rest of the gesture that closed it must
    // not scroll the terminal, and the keyboard comes back here.
    void historyClosed();
    // A wheel event that is the tail of the gesture that closed the history reader.
    bool swallowsReturningWheel(const QWheelEvent& event);
    // The grid as the canvas reports it, clamped; called only when it may be acted on.
    std::function<void(int cols, int rows)> viewportChanged;
    // Run once the canvas is large enough to paint into.
    std::function<void()> pendingFrame;
    // True while another view of the session is newer: the engine keeps the session's grid
    // through the canvas's own resizes (its screen shows clipped or with room to spare).
    std::function<bool()> followsSharedGrid;
    // The engine takes the canvas's own grid (once it no longer follows the shared one).
    void fitToOwnGrid() { fitGrid(); }

    // Shade the prompt box of a live Codex session.
    bool shadeNativeCodexPrompt = false;
    // A clipboard image pasted into the terminal; none pastes the clipboard's text.
    std::function<void(const TerminalClipboardImage&)> pasteImage;

    // Inside a key press, input-method commit, paste or mouse press.
    bool deliveringOperatorEvent() const { return operatorDepth_ > 0; }

    TerminalCodeColors& codeColors() { return codeColors_; }

    // Undo of the prompt draft. Claude Code gets its own undo key; for Codex the canvas keeps
    // a history of the draft edits the operator typed and sends the keys that undo them.
    const std::optional<SessionKind>& draftEditor() const { return draftEditor_; }
    // A change resets the history.
    void setDraftEditor(std::optional<SessionKind> editor);
    const std::optional<DraftTarget>& draftTarget() const { return draftTarget_; }
    // A different target resets the history; an equal one keeps it.
    void setDraftTarget(std::optional<DraftTarget> target);
    // The sentence to show when an undo or redo cannot be done.
    std::function<void(const QString&)> draftFeedback;
    const term::TerminalDraftUndo& draftHistory() const { return draftHistory_; }
    void resetDraftHistory();
    // The operator may edit the draft here now: typing is on, no frame is being painted and
    // the canvas has the keyboard in the active window.
    bool canEditDraft() const;
    // For the Undo and Redo menu items.
    bool canUndoDraft() const;
    bool canRedoDraft() const;
    void performDraftUndo(bool redo);
    bool isUndoPending() const { return pendingUndo_.isActive(); }

    void reportGrid(bool force = false);
    // The grid the canvas reports (its own, clamped to what the daemon takes); none while it
    // is too small to report one.
    std::optional<QSize> reportableGrid() const;
    // Runs `pendingFrame` when the canvas is wider than 80 and taller than 60.
    void runAfterResize();
    bool isLargeEnough() const;

    void showNotice(const QString& text);
    void hideNotice();
    std::optional<QString> noticeText() const;

    // PaintTarget. The added colours are taken off before the emulator changes.
    term::Terminal& engine() override { return terminal(); }
    void resetEngine() override;
    void feedEngine(std::string_view bytes) override;
    // After a paint: colours the rows again and redraws the whole screen, or the rows the
    // bytes changed together with those whose colours changed. Only a frame applied counts
    // its rows; clearing the view for another session is none.
    void finishPaint(Redraw redraw, bool frameApplied = true);
    // After a painted frame: counts it, and the time from the earliest key it answers.
    void notePaintedFrame();
    // The event time of the earliest key not yet answered by a changed frame.
    const std::optional<double>& awaitingChangedFrame() const { return awaitingChangedFrame_; }
    // Pastes a clipboard image through `pasteImage` when there is one, else the text.
    void paste() override;

  protected:
    bool fitsEngineToView() const override { return !followsSharedGrid || !followsSharedGrid(); }

    void engineOutput(std::string_view bytes) override;
    void sent(const QByteArray& bytes) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // The live terminal's own encoding of a key (word motion, new line, word and line
    // deletion), or none for the ordinary one.
    std::optional<std::string> specialKeyBytes(const QKeyEvent* event) const;
    bool handleSpecialKey(const QKeyEvent* event);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void engineWillChange() override;
    void engineDidChange() override;

  private:
    struct OperatorEvent {
        explicit OperatorEvent(SessionTerminalCanvas& canvas) : canvas_(canvas) {
            ++canvas_.operatorDepth_;
        }
        ~OperatorEvent() { --canvas_.operatorDepth_; }
        SessionTerminalCanvas& canvas_;
    };

    void takeOffColours();
    void redecorate();
    bool handleDraftKey(const QKeyEvent* event);
    std::optional<bool> draftKey(const QKeyEvent* event) const;
    bool attemptDraftUndo(bool redo);
    void retryDraftUndo();
    void noteDraftInput(const QByteArray& bytes);
    void tellDraft(const char* sentence);

    void rowsInvalidated(unsigned first, unsigned last) override;
    void offerInitialFocus();
    void noteKeyLatency(const QKeyEvent* event);
    void noteAwaitedFrame();

    QLabel* notice_;
    int operatorDepth_ = 0;
    bool discardedMarkedInput_ = false;
    bool offeredFocus_ = false;
    std::chrono::steady_clock::time_point returningWheelUntil_{};
    // Seconds of uptime: the stamp of the key being handled, and of the earliest one sent
    // and not yet answered by a frame.
    std::optional<double> eventTime_;
    std::optional<double> awaitingChangedFrame_;
    QSize reportedGrid_;
    TerminalCodeColors codeColors_;
    // Set once a paint took the colours off: the rows they covered before it.
    std::optional<std::set<unsigned>> rowsBeforePaint_;
    std::set<unsigned> frameRows_;  // rows the frame being painted invalidated, each once
    std::optional<SessionKind> draftEditor_;
    std::optional<DraftTarget> draftTarget_;
    term::TerminalDraftUndo draftHistory_;
    QTimer pendingUndo_;
    int undoAttempts_ = 0;
    bool undoRedo_ = false;
    bool issuingDraftEdit_ = false;
};

}  // namespace quorlex::terminal
