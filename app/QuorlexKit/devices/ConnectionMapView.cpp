/*
 * Shows a ConnectionMap as clickable nodes and paints the route curves behind them. Each call of
 * show replaces the node buttons and keeps the map, whose routes are matched to the buttons by
 * index when painting. A click only emits selectionRequested; the highlight changes when the owner
 * calls show with a new map. Curve positions are not stored but read from the placed buttons at
 * each paint, so they follow the layout.
 */
#include "devices/ConnectionMapView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "devices/DevicesViewStyle.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::devices {

namespace {

QColor nodeColor(NodeColor color) {
    switch (color) {
        case NodeColor::green: return ui::Theme::color(ui::SystemColor::green);
        case NodeColor::orange: return ui::Theme::color(ui::SystemColor::orange);
        case NodeColor::secondary: break;
    }
    return ui::Theme::color(ui::SystemColor::secondary);
}

// A symbol the icon set lacks is replaced by the desktop icon, so a node is not left without one.
QString iconName(const std::string& symbol) {
    const QString name = qt(symbol);
    return ui::hasSymbol(name) ? name : QStringLiteral("desktopcomputer");
}

// takeAt hands over the layout item, and deleting the item does not delete its widget. The widget
// goes through deleteLater because show may run from a handler of its own click, when destroying
// it at once would pull the button away under its signal.
void clearLayout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
}

}  // namespace

MapNodeButton::MapNodeButton(MapNode node, QWidget* parent)
    : QAbstractButton(parent), node_(std::move(node)) {
    setCursor(Qt::PointingHandCursor);
    // The parameter has been moved from by now, so the texts must come from node_.
    setToolTip(qt(node_.help));
    setAccessibleName(qt(node_.name + ", " + node_.subtitle + ", " + node_.status));
    setAccessibleDescription(qt(node_.help));
    // A click must not toggle anything here: the selected look comes from node_.selected, which is
    // fixed for the life of the button.
    setCheckable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MapNodeButton::sizeHint() const { return {220, 85}; }

void MapNodeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = ui::Theme::color(ui::SystemColor::accent);
    // The inset is half of the 1.5 wide selection pen, which keeps the whole stroke inside the
    // widget.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (node_.selected) {
        p.setBrush(ui::Theme::color(ui::SystemColor::accent, 0.075));
        p.setPen(QPen(ui::Theme::color(ui::SystemColor::accent, 0.65), 1.5));
    } else {
        p.setBrush(ui::Theme::color(ui::SystemColor::primary, 0.035));
        p.setPen(QPen(ui::Theme::color(ui::SystemColor::secondary, 0.2), 1));
    }
    p.drawRoundedRect(frame, 11, 11);

    const QColor iconColor = node_.selected ? accent : ui::Theme::color(ui::SystemColor::secondary);
    p.drawPixmap(12, 12, ui::symbolPixmap(iconName(node_.icon), 18, iconColor, devicePixelRatioF()));
    QFont title = sized(font(), title3Pixels, QFont::DemiBold);
    p.setFont(title);
    p.setPen(ui::Theme::color(ui::SystemColor::primary));
    const QFontMetrics tm(title);
    // The text starts at 38, right of the icon, and width() - 50 leaves 12 free at the right edge.
    // Eliding in the middle keeps both the start and the end of a long name readable.
    p.drawText(QRect(38, 10, width() - 50, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(qt(node_.name), Qt::ElideMiddle, width() - 50));
    QFont callout = sized(font(), calloutPixels);
    p.setFont(callout);
    p.setPen(ui::Theme::color(ui::SystemColor::secondary));
    const QFontMetrics cm(callout);
    // The rows are stacked by font height. A title 20 high puts the subtitle at 38, and a subtitle
    // 16 high then puts the status at 57.
    const int subtitleY = 10 + tm.height() + 8;
    p.drawText(QRect(12, subtitleY, width() - 24, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               cm.elidedText(qt(node_.subtitle), Qt::ElideRight, width() - 24));
    const int statusY = subtitleY + cm.height() + 3;
    QFont caption = sized(font(), captionPixels + 1, QFont::Medium);
    const QFontMetrics km(caption);
    p.setPen(Qt::NoPen);
    p.setBrush(nodeColor(node_.color));
    p.drawEllipse(QRectF(12, statusY + (km.height() - 6) / 2.0, 6, 6));
    p.setFont(caption);
    p.setPen(ui::Theme::color(ui::SystemColor::secondary));
    p.drawText(QRect(24, statusY, width() - 36, km.height()), Qt::AlignLeft | Qt::AlignVCenter,
               km.elidedText(qt(node_.status), Qt::ElideRight, width() - 36));
}

ConnectionMapView::ConnectionMapView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    diagram_ = new QWidget(this);
    auto* row = new QHBoxLayout(diagram_);
    row->setContentsMargins(0, 0, 0, 0);
    // The curves are seen in this gap between the local node and the routes, since child widgets
    // paint over their parent.
    row->setSpacing(38);
    routesColumn_ = new QWidget(diagram_);
    routesLayout_ = new QVBoxLayout(routesColumn_);
    routesLayout_->setContentsMargins(0, 0, 0, 0);
    routesLayout_->setSpacing(8);
    row->addWidget(routesColumn_, 1);
    column->addWidget(diagram_, 0, Qt::AlignLeft);
    othersSection_ = new QWidget(this);
    auto* others = new QVBoxLayout(othersSection_);
    others->setContentsMargins(0, 0, 0, 0);
    others->setSpacing(6);
    auto* heading = secondaryLabel(QStringLiteral("Other devices"), calloutPixels + 1, othersSection_);
    heading->setFont(sized(heading->font(), calloutPixels + 1, QFont::Medium));
    others->addWidget(heading);
    auto* gridHost = new QWidget(othersSection_);
    grid_ = new QGridLayout(gridHost);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(8);
    others->addWidget(gridHost);
    column->addWidget(othersSection_);
    column->addStretch(1);
}

// The id is captured by value, so the connection does not depend on the node passed in, which may
// be gone by the time of a click.
MapNodeButton* ConnectionMapView::addNode(const MapNode& node, QWidget* parent) {
    auto* button = new MapNodeButton(node, parent);
    const QString id = qt(node.id);
    connect(button, &QAbstractButton::clicked, this, [this, id] { emit selectionRequested(id); });
    return button;
}

void ConnectionMapView::show(const ConnectionMap& map) {
    map_ = map;
    // The cast relies on the constructor having given diagram_ a QHBoxLayout; another layout type
    // there would break it.
    auto* row = static_cast<QHBoxLayout*>(diagram_->layout());
    if (local_) {
        row->removeWidget(local_);
        local_->deleteLater();
    }
    local_ = addNode(map.local, diagram_);
    // Position 0 keeps the new local node to the left of the routes column, which stays in the row
    // across calls.
    row->insertWidget(0, local_, 1, Qt::AlignVCenter);
    clearLayout(routesLayout_);
    // The old buttons are already due for deletion, so their pointers must be dropped before
    // anything reads routes_ again.
    routes_.clear();
    for (const auto& node : map.routes) {
        routes_.push_back(addNode(node, routesColumn_));
        routesLayout_->addWidget(routes_.back());
    }
    routesColumn_->setVisible(!routes_.empty());
    // Without routes the local node keeps a modest width.
    diagram_->setMaximumWidth(routes_.empty() ? 320 : QWIDGETSIZE_MAX);
    diagram_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // An empty alignment lets the diagram fill the full width, which the routes need; left
    // alignment keeps a lone local node at the edge.
    static_cast<QVBoxLayout*>(layout())->setAlignment(diagram_, routes_.empty() ? Qt::AlignLeft : Qt::Alignment());
    clearLayout(grid_);
    others_.clear();
    for (const auto& node : map.others) others_.push_back(addNode(node, grid_->parentWidget()));
    othersSection_->setVisible(!others_.empty());
    // The new buttons have a parent but no cell yet, so this call is what places them in the grid.
    layoutGrid();
    update();
}

// Fits as many columns of at least 146 with gaps of 8 as the width allows. The extra 8 makes up
// for the last column having no gap after it: 600 gives 608 / 154 = 3 columns, and the fifth
// button lands in row 1, column 1. Below 146 the division gives 0, so one column is forced.
void ConnectionMapView::layoutGrid() {
    const int columns = std::max(1, (width() + 8) / (146 + 8));
    for (int i = 0; i < static_cast<int>(others_.size()); ++i) {
        grid_->removeWidget(others_[static_cast<std::size_t>(i)]);
        grid_->addWidget(others_[static_cast<std::size_t>(i)], i / columns, i % columns);
    }
}

void ConnectionMapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The column count depends on the width, so the buttons are dealt out again after each resize.
    layoutGrid();
}

std::vector<RouteLine> ConnectionMapView::routeLinesNow() const {
    std::vector<RouteLine> lines;
    if (!local_) return lines;
    // The buttons sit inside nested widgets, so their positions are mapped to this view, whose
    // coordinates the painter uses.
    const QRectF origin(local_->mapTo(this, QPoint(0, 0)), local_->size());
    // buildConnectionMap adds one node per route in the same order, so one index serves both
    // lists. Checking both sizes keeps the access in range.
    for (std::size_t i = 0; i < routes_.size() && i < map_.connections.routes.size(); ++i) {
        const QRectF peer(routes_[i]->mapTo(this, QPoint(0, 0)), routes_[i]->size());
        for (auto& line : routeLines(map_.connections.routes[i], origin, peer)) lines.push_back(line);
    }
    return lines;
}

void ConnectionMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& line : routeLinesNow()) {
        const QColor color = ui::Theme::color(line.accent ? ui::SystemColor::accent : ui::SystemColor::secondary);
        QPen pen(color, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Qt measures dashes in pen widths, so 4 / 1.6 = 2.5 widths gives dashes and gaps of 4.
        // The flat cap matters too, as a longer cap would eat into the gaps.
        if (line.dashed) pen.setDashPattern({4 / 1.6, 4 / 1.6});
        p.setPen(pen);
        QPainterPath path(line.start);
        path.cubicTo(line.control1, line.control2, line.end);
        p.drawPath(path);
        // The chevron gets its own solid pen; with the dashed one, the arrow of a configured route
        // would be broken up.
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF chevron[3] = {line.chevron[0], line.chevron[1], line.chevron[2]};
        p.drawPolyline(chevron, 3);
    }
}

}  // namespace quorlex::devices
