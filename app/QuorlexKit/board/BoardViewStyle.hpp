// The colours and small texts the board views share: status and channel colours, the label
// colour at an opacity, the frontier mark's colour, the channel's shown name, and the
// selectable text line of the record pane, and the thin rule between the views' parts.
#pragma once

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "board/BoardGridModel.hpp"
#include "model/ProductNames.hpp"
#include "ui/Theme.hpp"

namespace quorlex::board::style {

inline QColor label(double opacity) { return ui::Theme::color(ui::SystemColor::primary, opacity); }
inline QColor secondaryText() { return ui::Theme::color(ui::SystemColor::secondary); }
inline QColor accent() { return ui::Theme::color(ui::SystemColor::accent); }

inline QColor frontier() {
    return ui::Theme::shared().appearance().dark ? QColor::fromRgbF(1.0f, 0.79f, 0.28f)
                                                 : QColor::fromRgbF(0.58f, 0.37f, 0.02f);
}

inline QColor statusColor(const std::string& status) {
    switch (boardStatusTone(status)) {
        case StatusTone::red: return ui::Theme::color(ui::SystemColor::red);
        case StatusTone::orange: return ui::Theme::color(ui::SystemColor::orange);
        case StatusTone::blue: return ui::Theme::color(ui::SystemColor::blue);
        case StatusTone::green: return ui::Theme::color(ui::SystemColor::green);
        case StatusTone::secondary: break;
    }
    return secondaryText();
}

// Teal, indigo, purple, blue, brown and mint, each blended 52 % toward the secondary label.
inline QColor channelColor(const std::string& channel) {
    static const QColor bases[6] = {QColor(48, 176, 199), QColor(88, 86, 214),  QColor(175, 82, 222),
                                    QColor(0, 122, 255),  QColor(162, 132, 94), QColor(0, 199, 190)};
    const QColor base = bases[boardPaletteIndex(channel)];
    const QColor toward = secondaryText();
    const auto mix = [](float a, float b) { return a + (b - a) * 0.52f; };
    return QColor::fromRgbF(mix(base.redF(), toward.redF()), mix(base.greenF(), toward.greenF()),
                            mix(base.blueF(), toward.blueF()));
}

// A button drawn as a link: the link colour, no frame.
inline QPushButton* linkButton(const QString& s, QWidget* parent) {
    auto* b = new QPushButton(s, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); text-align: left; border: none; padding: 0; }"));
    return b;
}

}  // namespace quorlex::board::style

namespace quorlex::board {

// The channel as shown: its canonical id without "projects/".
inline std::string canonicalChannel(const std::string& channel) {
    std::string id = canonicalProjectID(channel);
    return id.starts_with("projects/") ? id.substr(9) : id;
}

// A one-pixel rule across its width, or down its height when upright. A frame's line is drawn
// pixel by pixel, and a line that long is handed to the raster engine's thread pool on every
// repaint of the window; so is a blended fill of more than about a hundred rows, so an upright
// rule is filled in shorter bands.
class DividerLine final : public QWidget {
  public:
    explicit DividerLine(QWidget* parent, qreal opacity = 0.35, Qt::Orientation along = Qt::Horizontal)
        : QWidget(parent), opacity_(opacity), along_(along) {
        if (along == Qt::Horizontal) {
            setFixedHeight(3);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    Qt::Orientation orientation() const { return along_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c(128, 128, 128);
        c.setAlphaF(static_cast<float>(opacity_));
        if (along_ == Qt::Horizontal) {
            p.fillRect(QRect(0, height() / 2, width(), 1), c);
            return;
        }
        constexpr int band = 64;
        for (int y = 0; y < height(); y += band) p.fillRect(QRect(0, y, 1, std::min(band, height() - y)), c);
    }

  private:
    qreal opacity_;
    Qt::Orientation along_;
};

// A label that remembers its last height for a width: a selectable label lays its text document
// out twice for every question, and a layout asks the same question several times per pass.
// Its size hints are shared by the labels of the same text and look, as each record shown
// makes new labels whose hints lay the text out three times more.
class TextLineLabel final : public QLabel {
  public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return hints().first; }
    QSize minimumSizeHint() const override { return hints().second; }
    int heightForWidth(int width) const override {
        if (width != width_ || wrapped_ != wordWrap() || text() != text_) {
            height_ = QLabel::heightForWidth(width);
            width_ = width;
            wrapped_ = wordWrap();
            text_ = text();
        }
        return height_;
    }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) width_ = -1;
        QLabel::changeEvent(event);
    }

  private:
    std::pair<QSize, QSize> hints() const {
        ensurePolished();
        const QMargins m = contentsMargins();
        QString key = font().key() + u'\x1f' +
                      QString::number(int(alignment()) | (wordWrap() ? 1 << 20 : 0) | (int(textFormat()) << 22) |
                                      (int(textInteractionFlags()) << 24)) +
                      u'\x1f' + QString::number(margin()) + u',' + QString::number(indent()) + u',' +
                      QString::number(m.left()) + u',' + QString::number(m.top()) + u',' + QString::number(m.right()) +
                      u',' + QString::number(m.bottom()) + u',' + QString::number(frameWidth()) + u',' +
                      QString::number(maximumWidth()) + u'\x1f' + text();
        static std::unordered_map<QString, std::pair<QSize, QSize>> kept;
        if (const auto found = kept.find(key); found != kept.end()) return found->second;
        if (kept.size() > 4096) kept.clear();
        // The label's own hints, the larger one asked second as the label itself does.
        const QSize minimum = QLabel::minimumSizeHint();
        return kept[key] = {QLabel::sizeHint(), minimum};
    }

    mutable int width_ = -1, height_ = 0;
    mutable bool wrapped_ = false;
    mutable QString text_;
};

// A wrapping, selectable line of text at `pixels`, optionally semibold or in the secondary colour.
inline QLabel* textLine(const QString& text, int pixels, bool bold, QWidget* parent, bool secondary = false) {
    auto* l = new TextLineLabel(parent);
    // Record texts come from outside: a title that looks like markup is still just text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    l->setFont(f);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (secondary) {
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, style::secondaryText());
        l->setPalette(palette);
    }
    return l;
}

// A link that wraps its text over as many lines as the width asks, pressed like a button by
// click, Space or Enter; a plain button would keep its text on one line and widen the pane.
class WrappingLink final : public QPushButton {
  public:
    WrappingLink(const QString& text, QWidget* parent) : QPushButton(parent), text_(new QLabel(text, this)) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
        setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
        text_->setObjectName(QStringLiteral("linkText"));
        text_->setTextFormat(Qt::PlainText);
        text_->setWordWrap(true);
        text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        text_->setStyleSheet(QStringLiteral("color: palette(link);"));
        text_->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(text_);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString linkText() const { return text_->text(); }
    QSize sizeHint() const override { return text_->sizeHint(); }
    QSize minimumSizeHint() const override { return text_->minimumSizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return text_->heightForWidth(width); }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

  private:
    QLabel* text_;
};

}  // namespace quorlex::board
