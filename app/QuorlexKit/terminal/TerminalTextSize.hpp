// The terminal text size every terminal view of the app shares: kept in the user's settings
// under "terminalFontSize" (absent means the default), and announced to every view the moment
// a command changes it, so idle sessions follow too.
#pragma once

#include <optional>

#include <QObject>

#include "terminal/TerminalView.hpp"

namespace quorlex::terminal {

class TerminalTextSize : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* settingsKey = "terminalFontSize";
    static constexpr int defaultSize = TerminalView::kDefaultFontSize;
    static constexpr int smallest = TerminalView::kMinFontSize;
    static constexpr int largest = TerminalView::kMaxFontSize;

    static TerminalTextSize& shared();

    // The stored value as written, none when the key is absent or not a number.
    static std::optional<int> stored();
    // The size to use: the stored one brought into range, or the default.
    static int current();
    // `stored` (or the default) brought into range, then moved by `step` and kept in range.
    static int adjusted(std::optional<int> stored, int step);

    // Stores the size (none removes the key) and tells every view.
    void store(std::optional<int> size);

  signals:
    void changed(int size);

  private:
    using QObject::QObject;
};

}  // namespace quorlex::terminal
