// The terminal's scroll bar. Its range grows with every line of scroll-back, and a line
// rarely moves the handle by a pixel: it paints again only when what it shows changed.
#pragma once

#include <QRect>
#include <QScrollBar>

#include <optional>

namespace quorlex::terminal {

class TerminalScrollBar : public QScrollBar {
  public:
    explicit TerminalScrollBar(QWidget* parent = nullptr);

    // Where the handle stands now, in the bar's own coordinates.
    QRect handleRect() const;

  protected:
    void sliderChange(SliderChange change) override;

  private:
    struct Look {
        QRect handle;
        bool scrolls = false;
        bool operator==(const Look&) const = default;
    };
    std::optional<Look> shown_;
};

}  // namespace quorlex::terminal
