#include "shell/PreviewContent.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/ShellModel.hpp"

namespace quorlex::shell {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QWidget* sessionList(const StateSnapshot& snapshot, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderLabels({QStringLiteral("Session"), QStringLiteral("Project"), QStringLiteral("State"),
                           QStringLiteral("Device")});
    tree->setRootIsDecorated(false);
    for (const auto& session : snapshot.sessions) {
        new QTreeWidgetItem(tree, {text(session.title), text(session.project),
                                   text(displayName(session.state)), text(session.deviceLabel)});
    }
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    return tree;
}

QString countsText(const StateSnapshot& snapshot, AppSection section) {
    switch (section) {
        case AppSection::schedules: return QStringLiteral("No schedules yet.");
        case AppSection::board:
            return QStringLiteral("%1 board tasks").arg(snapshot.board.tasks.size());
        default:
            return QStringLiteral("%1 profiles, %2 devices").arg(snapshot.profiles.size()).arg(snapshot.devices.size());
    }
}

}  // namespace

QWidget* previewSectionContent(const StateSnapshot& snapshot, AppSection section, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(sectionTitle(section), page);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    if (section == AppSection::agents) {
        column->addWidget(sessionList(snapshot, page), 1);
    } else {
        column->addWidget(new QLabel(countsText(snapshot, section), page));
        column->addStretch(1);
    }
    return page;
}

}  // namespace quorlex::shell
