// The terminal widget as a live session's canvas: it tells the coordinator which bytes the
// operator typed and which the emulator produced, drops the emulator's answers while a frame
// is replayed (the program got its answers from the holder already), reports its grid for the
// session's pseudo-terminal, shows the attach notice, and keeps the app's own Ctrl+Shift
// shortcuts out of the program's Ctrl keys.
#pragma once

#include <QLabel>

#include <functional>
#include <string>
#include <vector>

#include "terminal/TerminalFramePainter.hpp"
#include "terminal/TerminalView.hpp"

namespace quorlex::terminal {

class SessionTerminalCanvas : public TerminalView, public PaintTarget {
    Q_OBJECT

  public:
    static constexpr int kMinReportWidth = 80, kMinReportHeight = 60;
    static constexpr int kMinCols = 12, kMinRows = 5, kMaxCols = 400, kMaxRows = 200;
    static constexpr const char* connectingText = "Connecting terminal\u2026";

    explicit SessionTerminalCanvas(QWidget* parent = nullptr);

    // Set for the duration of a paint.
    bool replaying = false;
    bool missingMouseNegotiation = false;
    // False: typing, pastes and mouse presses send nothing.
    bool operatorInputEnabled = true;
    // The grid as the canvas reports it, clamped; called only when it may be acted on.
    std::function<void(int cols, int rows)> viewportChanged;
    // Run once the canvas is large enough to paint into.
    std::function<void()> pendingFrame;

    // Inside a key press, input-method commit, paste or mouse press.
    bool deliveringOperatorEvent() const { return operatorDepth_ > 0; }

    void reportGrid(bool force = false);
    // Runs `pendingFrame` when the canvas is wider than 80 and taller than 60.
    void runAfterResize();
    bool isLargeEnough() const;

    void showNotice(const QString& text);
    void hideNotice();
    std::optional<QString> noticeText() const;

    // PaintTarget.
    term::Terminal& engine() override { return terminal(); }
    void resetEngine() override;
    void feedEngine(std::string_view bytes) override { terminal().feed(bytes); }
    // After a paint: redraws the whole screen or the rows the bytes changed.
    void finishPaint(Redraw redraw);

  protected:
    void engineOutput(std::string_view bytes) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct OperatorEvent {
        explicit OperatorEvent(SessionTerminalCanvas& canvas) : canvas_(canvas) {
            ++canvas_.operatorDepth_;
        }
        ~OperatorEvent() { --canvas_.operatorDepth_; }
        SessionTerminalCanvas& canvas_;
    };

    QLabel* notice_;
    int operatorDepth_ = 0;
    QSize reportedGrid_;
};

}  // namespace quorlex::terminal
