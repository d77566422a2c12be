// Looks at widgets and painted rows as a reader would: labels whose text is cut without an
// ellipsis, visible siblings that cover one another, and text runs a delegate paints over each
// other. Each finder returns a readable line per fault, so a failure says where to look.
#pragma once

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <memory>
#include <vector>

#include "ui/ElidedLabel.hpp"

namespace quorlex::agents::testing {

inline QString describe(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QString() : QStringLiteral("#") + w->objectName();
    const auto* label = qobject_cast<const QLabel*>(w);
    const QString text = label && !label->text().isEmpty() ? QStringLiteral(" \"%1\"").arg(label->text()) : QString();
    return QString::fromLatin1(w->metaObject()->className()) + name + text;
}

// Inside a scroll area's viewport a widget may be larger than what shows of it.
inline bool insideScrollArea(const QWidget* widget, const QWidget* root) {
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()))
            if (area->viewport() == w) return true;
    }
    return false;
}

// Visible labels under `root` whose text does not fit their room: a one-line label wider than
// it is, a wrapping one taller. A label that elides carries the whole text in its tool tip.
inline QStringList cutLabels(QWidget* root) {
    QStringList cut;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || insideScrollArea(label, root)) continue;
        if (auto* elided = qobject_cast<ui::ElidedLabel*>(label)) {
            if (elided->isElided() && elided->toolTip() != elided->fullText())
                cut << describe(label) + QStringLiteral(" is elided without its text in the tool tip");
            continue;
        }
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width();
        if (!fits)
            cut << QStringLiteral("%1 in %2x%3 needs %4x%5")
                       .arg(describe(label)).arg(label->width()).arg(label->height())
                       .arg(label->sizeHint().width()).arg(label->heightForWidth(label->width()));
    }
    return cut;
}

inline bool inLayout(const QLayout* layout, const QWidget* w) {
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w || inLayout(item->layout(), w)) return true;
    }
    return false;
}

// Visible widgets under `root` given less width than they need to show themselves whole, and
// labels cut (see cutLabels).
inline QStringList squeezedWidgets(QWidget* root) {
    QStringList squeezed = cutLabels(root);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Only a layout squeezes; a widget placed by hand (a line edit's clear button) has its own rules.
        if (!w->isVisibleTo(root) || w->isWindow() || qobject_cast<QLabel*>(w) || insideScrollArea(w, root) ||
            !inLayout(w->parentWidget()->layout(), w))
            continue;
        const QSize needed = w->minimumSizeHint();
        if (needed.isValid() && w->width() < needed.width() && w->minimumWidth() == 0)
            squeezed << QStringLiteral("%1 is %2 wide, needs %3").arg(describe(w)).arg(w->width()).arg(needed.width());
    }
    return squeezed;
}

// Pairs of visible siblings under `root` (at every level) whose frames intersect.
inline QStringList overlappingSiblings(QWidget* root) {
    QStringList overlaps;
    QList<QWidget*> parents{root};
    parents += root->findChildren<QWidget*>();
    for (QWidget* parent : parents) {
        if (!parent->isVisibleTo(root) && parent != root) continue;
        QList<QWidget*> shown;
        for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(root) && !w->isWindow() && !w->size().isEmpty()) shown << w;
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    overlaps << describe(shown[i]) + QStringLiteral(" / ") + describe(shown[j]) +
                                    QStringLiteral(" in ") + describe(parent);
    }
    return overlaps;
}

// A paint device that keeps where each run of text was drawn, so a test can tell whether a
// delegate painted two texts over each other.
class TextRunRecorder : public QPaintDevice {
  public:
    struct Run {
        QString text;
        QRectF rect;
    };

    explicit TextRunRecorder(QSize size) : size_(size), engine_(std::make_unique<Engine>(runs_)) {}
    QPaintEngine* paintEngine() const override { return engine_.get(); }
    const std::vector<Run>& runs() const { return runs_; }
    void clear() { runs_.clear(); }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            case PdmDepth: return 32;
            case PdmNumColors: return 0;
            default: return QPaintDevice::metric(m);
        }
    }

  private:
    class Engine : public QPaintEngine {
      public:
        explicit Engine(std::vector<Run>& runs) : QPaintEngine(AllFeatures), runs_(runs) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        Type type() const override { return User; }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QRectF local(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            runs_.push_back({item.text(), painter()->combinedTransform().mapRect(local)});
        }

      private:
        std::vector<Run>& runs_;
    };

    QSize size_;
    std::vector<Run> runs_;
    std::unique_ptr<Engine> engine_;
};

// Runs that cover one another (more than a pixel's sliver), or that leave `bounds`.
inline QStringList collidingRuns(const std::vector<TextRunRecorder::Run>& runs, const QRectF& bounds) {
    QStringList faults;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(runs[i].rect))
            faults << QStringLiteral("\"%1\" leaves the row").arg(runs[i].text);
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            const QRectF both = runs[i].rect.intersected(runs[j].rect);
            if (both.width() > 1 && both.height() > 1)
                faults << QStringLiteral("\"%1\" / \"%2\"").arg(runs[i].text, runs[j].text);
        }
    }
    return faults;
}

}  // namespace quorlex::agents::testing
