// The map column of the connections panel: this machine's node on the leading side, the
// routes stacked beside it with their curves painted between, and the other registered
// devices in a grid below. Built from a `ConnectionMap` value; a click asks for a selection.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "devices/ConnectionMapModel.hpp"

class QGridLayout;
class QVBoxLayout;

namespace quorlex::devices {

class MapNodeButton : public QAbstractButton {
    Q_OBJECT
  public:
    MapNodeButton(MapNode node, QWidget* parent = nullptr);
    const MapNode& node() const { return node_; }
    QSize sizeHint() const override;
    // Room for a name of some twenty characters before it is cut in the middle.
    QSize minimumSizeHint() const override { return {200, 85}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MapNode node_;
};

class ConnectionMapView : public QWidget {
    Q_OBJECT
  public:
    explicit ConnectionMapView(QWidget* parent = nullptr);
    void show(const ConnectionMap& map);

    MapNodeButton* localNode() const { return local_; }
    const std::vector<MapNodeButton*>& routeNodes() const { return routes_; }
    const std::vector<MapNodeButton*>& otherNodes() const { return others_; }
    // The curves as last laid out, in this widget's coordinates.
    std::vector<RouteLine> routeLinesNow() const;

  signals:
    void selectionRequested(const QString& id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    MapNodeButton* addNode(const MapNode& node, QWidget* parent);
    void layoutGrid();

    ConnectionMap map_;
    QWidget* diagram_;
    QWidget* routesColumn_;
    QVBoxLayout* routesLayout_;
    QWidget* othersSection_;
    QGridLayout* grid_;
    MapNodeButton* local_ = nullptr;
    std::vector<MapNodeButton*> routes_;
    std::vector<MapNodeButton*> others_;
};

}  // namespace quorlex::devices
