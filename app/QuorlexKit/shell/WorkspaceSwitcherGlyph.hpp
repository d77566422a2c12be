// The icon of one section switcher item: the agents' status mark, the schedules' count circle,
// the router's profile and device counts, or a drawn 16-point glyph. A change fades the old
// content out and the new one in over 0.16 s, at once with reduced motion. The switcher paints
// it through icon(), asked again on every `changed`.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPainterPath>

#include <optional>

#include "shell/WorkspaceSwitcherReadout.hpp"
#include "ui/Colors.hpp"

class QPropertyAnimation;

namespace quorlex::shell {

// The stroke of a drawn glyph in its 16 by 16 canvas.
QPainterPath drawnGlyphPath(DrawnGlyph glyph);
// The count as the circle shows it: grouped for the locale, never abbreviated.
QString countCircleText(std::int64_t count);
// The circle's number: black on the dark appearance, white otherwise (a cut-out of the fill).
QColor countCircleTextColor(const ui::Appearance& appearance);
// The content's width for an icon 16 points high.
qreal switcherGlyphWidth(const SwitcherGlyphContent& content,
                         const WorkspaceSwitcherReadout& readout);
void paintSwitcherGlyph(QPainter& painter, QPointF origin, const SwitcherGlyphContent& content,
                        const WorkspaceSwitcherReadout& readout, const ui::Appearance& appearance);

class WorkspaceSwitcherGlyph : public QObject {
    Q_OBJECT
    Q_PROPERTY(qreal fade READ fade WRITE setFade)
  public:
    static constexpr int fadeMilliseconds = 160;
    static constexpr qreal height = 16;

    WorkspaceSwitcherGlyph(AppSection section, QObject* parent = nullptr);

    void update(const WorkspaceSwitcherReadout& readout, bool showsFallback);
    const SwitcherGlyphContent& content() const { return content_; }
    // 0 when the change began, 1 when only the new content shows.
    qreal fade() const { return fade_; }
    void setFade(qreal fade);
    bool isFading() const;
    // The content now, the outgoing one beneath it while fading; null when nothing shows.
    QIcon icon() const;

  signals:
    void changed();

  private:
    struct Shown {
        SwitcherGlyphContent content;
        WorkspaceSwitcherReadout readout;
    };
    AppSection section_;
    SwitcherGlyphContent content_;
    WorkspaceSwitcherReadout readout_;
    bool showsFallback_ = true;
    std::optional<Shown> outgoing_;
    qreal fade_ = 1;
    // The last still icon: the header measures its items on every workspace change, and the
    // glyph then rarely differs.
    struct Drawn {
        Shown shown;
        ui::Appearance appearance;
        QIcon icon;
    };
    mutable std::optional<Drawn> drawn_;
    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace quorlex::shell
