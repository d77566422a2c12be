/*
 * Splits a diff into lines and builds one row of widgets for each, with a number, the text and a
 * tint behind them. The free functions decide the class, ink, weight and background of a line from
 * its text alone, and the constructor puts their results together. All rows are built there and
 * stay as they are; painting then needs only the block's fill and each row's stored colour.
 */
#include "ui/DiffBlockView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Painting.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {

namespace {

// A row paints its own background; the block behind it shows through a context row.
class DiffRow : public QWidget {
  public:
    DiffRow(QColor background, QWidget* parent) : QWidget(parent), background_(background) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        if (background_.alpha() == 0) return;
        QPainter(this).fillRect(rect(), background_);
    }

  private:
    QColor background_;
};

QFont monospaced(qreal pixels, QFont::Weight weight) { return uiFont(pixels, weight, FontDesign::monospaced); }

// Takes in line feed, vertical tab, form feed and carriage return (0x0A to 0x0D), next line (0x85)
// and the Unicode line and paragraph separators.
bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

DiffLineKind diffLineKind(QStringView line) {
    // These have to be tested before the single characters, or "+++ b/x" would count as an added
    // line and "--- a/x" as a removed one.
    if (line.startsWith(u"+++") || line.startsWith(u"---") || line.startsWith(u"diff --git"))
        return DiffLineKind::header;
    if (line.startsWith(u'+')) return DiffLineKind::added;
    if (line.startsWith(u'-')) return DiffLineKind::removed;
    if (line.startsWith(u"@@")) return DiffLineKind::hunk;
    return DiffLineKind::context;
}

bool diffLineSemibold(QStringView line) { return line.startsWith(u"diff --git") || line.startsWith(u"@@"); }

QColor diffLineInk(DiffLineKind kind) {
    switch (kind) {
        case DiffLineKind::header: return QColor::fromRgbF(0.88f, 0.88f, 0.88f);
        case DiffLineKind::added: return QColor::fromRgbF(0.44f, 0.92f, 0.58f);
        case DiffLineKind::removed: return QColor::fromRgbF(0.98f, 0.49f, 0.52f);
        case DiffLineKind::hunk: return QColor::fromRgbF(0.44f, 0.82f, 0.98f);
        case DiffLineKind::context: break;
    }
    return QColor::fromRgbF(0.80f, 0.80f, 0.80f);
}

// The tints are translucent and lie over the dark fill drawn by DiffBlockView::paintEvent().
QColor diffLineBackground(DiffLineKind kind) {
    switch (kind) {
        case DiffLineKind::header: return withOpacity(Qt::white, 0.05);
        case DiffLineKind::added: return Theme::color(SystemColor::green, 0.13);
        case DiffLineKind::removed: return Theme::color(SystemColor::red, 0.13);
        // The desktop has no cyan of its own: the system cyan's dark value.
        case DiffLineKind::hunk: return withOpacity(QColor(100, 210, 255), 0.10);
        case DiffLineKind::context: break;
    }
    return Qt::transparent;
}

// "a\r\nb" is cut at positions 1 and 2 and gives "a", "" and "b". An empty text still gives one
// empty line, so the view has at least one row.
QStringList diffLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isNewline(text[i])) continue;
        lines.push_back(text.mid(start, i - start));
        start = i + 1;
    }
    lines.push_back(text.mid(start));
    return lines;
}

// Positions count from 0 and numbers from 1: position 0 gives "  1" and position 41 gives " 42".
QString diffLineNumber(qsizetype position) { return QString::number(position + 1).rightJustified(3, u' '); }

DiffBlockView::DiffBlockView(QString diffText, QWidget* parent) : QWidget(parent), diffText_(std::move(diffText)) {
    setObjectName(QStringLiteral("diffBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 5, 0, 5);
    column->setSpacing(0);
    const QStringList lines = diffLines(diffText_);
    rows_.reserve(static_cast<std::size_t>(lines.size()));
    for (qsizetype p = 0; p < lines.size(); ++p) {
        const QString& line = lines[p];
        const DiffLineKind kind = diffLineKind(line);
        // The row belongs to the view and both labels belong to the row, so Qt deletes them; rows_
        // only points at them, in line order.
        auto* row = new DiffRow(diffLineBackground(kind), this);
        auto* across = new QHBoxLayout(row);
        across->setContentsMargins(8, 2, 8, 1);  // 1.5 above and below, rounded to whole pixels
        across->setSpacing(8);
        auto* number = new QLabel(diffLineNumber(p), row);
        number->setFont(monospaced(10.5, QFont::Normal));
        number->setFixedWidth(28);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QPalette faint = number->palette();
        faint.setColor(QPalette::WindowText, withOpacity(Qt::white, 0.28));
        number->setPalette(faint);
        // A space gives an empty line the height of a text line; diffText() still returns the
        // unchanged input.
        auto* text = new QLabel(line.isEmpty() ? QStringLiteral(" ") : line, row);
        // Without this, QLabel could take a line of code that looks like markup for rich text.
        text->setTextFormat(Qt::PlainText);
        text->setFont(monospaced(11.5, diffLineSemibold(line) ? QFont::DemiBold : QFont::Normal));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QPalette ink = text->palette();
        ink.setColor(QPalette::WindowText, diffLineInk(kind));
        text->setPalette(ink);
        // Top alignment keeps the number beside the first line of a text that wraps.
        across->addWidget(number, 0, Qt::AlignTop);
        across->addWidget(text, 1);
        column->addWidget(row);
        rows_.push_back({row, number, text});
    }
}

void DiffBlockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Child widgets paint after their parent, so this fill lies under the rows and shows bare in
    // the 5-pixel margins above and below them.
    paintTintedShape(painter, QRectF(rect()), 7, QColor::fromRgbF(0.07f, 0.08f, 0.10f), withOpacity(Qt::white, 0.1),
                     0.5);
}

}  // namespace quorlex::ui
