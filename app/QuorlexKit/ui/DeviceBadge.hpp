// A device's 4-character short name as a small monospaced pill, with a help text as tool tip
// and accessibility hint; and the lookup of which short name a session's badge shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "model/DeviceSummary.hpp"
#include "ui/Colors.hpp"

namespace quorlex::ui {

class DeviceBadge : public QWidget {
    Q_OBJECT
  public:
    explicit DeviceBadge(const QString& shortName, std::optional<QString> help = std::nullopt,
                         QWidget* parent = nullptr);

    void setShortName(const QString& shortName, std::optional<QString> help = std::nullopt);
    QString shortName() const { return shortName_; }
    QString helpText() const;
    // The help of a badge given none: "Device short name · AB12".
    static QString defaultHelp(const QString& shortName);

    QSize sizeHint() const override;
    static QSizeF sizeFor(const QString& shortName);
    static void paint(QPainter& painter, QPointF origin, const QString& shortName,
                      const Appearance& appearance);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString shortName_;
    std::optional<QString> help_;
};

// What the badge lookup reads of the workspace: the router devices in the store's order,
// whether the connection is the remote one, and the device label directory's lookup.
struct DeviceBadgeSource {
    const std::vector<DeviceSummary>* devices = nullptr;
    bool remoteConnection = false;
    std::function<std::optional<std::string>(std::string_view deviceId)> directoryLabel;
};

// The short name a session's badge shows, or nothing when the session gets no badge: on a
// local or preview connection, sessions of this machine and of unlisted devices have none.
std::optional<std::string> resolveDeviceBadge(std::string_view deviceId, std::string_view deviceLabel,
                                              const DeviceBadgeSource& source);

}  // namespace quorlex::ui
