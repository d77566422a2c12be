/*
 * Builds the page for one workspace section: a title above either a four-column session list, for
 * the agents, or a single line of text. The constructor decides which of the two child widgets
 * exists, and showWorkspace fills whichever is there, so it can be called again with a newer
 * snapshot. previewSectionContent does both steps in one call.
 */
#include "shell/PreviewContent.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "shell/ShellModel.hpp"
#include "ui/FontSizes.hpp"
#include "ui/Strings.hpp"

namespace quorlex::shell {

namespace {

QString text(std::string_view value) {
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QString countsText(const StateSnapshot& snapshot, AppSection section) {
    switch (section) {
        case AppSection::schedules: return QStringLiteral("No schedules yet.");
        case AppSection::board:
            return ui::countedText(static_cast<long long>(snapshot.board.tasks.size()),
                                   QStringLiteral("board task"), QStringLiteral("board tasks"));
        default:
            return ui::countedText(static_cast<long long>(snapshot.profiles.size()), QStringLiteral("profile"),
                                   QStringLiteral("profiles")) +
                   QStringLiteral(", ") +
                   ui::countedText(static_cast<long long>(snapshot.devices.size()), QStringLiteral("device"),
                                   QStringLiteral("devices"));
    }
}

}  // namespace

SectionSummary::SectionSummary(AppSection section, QWidget* parent) : QWidget(parent), section_(section) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    auto* title = new QLabel(sectionTitle(section), this);
    QFont font = ui::scaledFont(title->font(), 1.3);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    // One of sessions_ and counts_ is created and the other stays null; showWorkspace relies on
    // that to tell the two layouts apart.
    if (section == AppSection::agents) {
        sessions_ = new QTreeWidget(this);
        sessions_->setObjectName(QStringLiteral("sessionList"));
        sessions_->setHeaderLabels({QStringLiteral("Session"), QStringLiteral("Project"),
                                    QStringLiteral("State"), QStringLiteral("Device")});
        sessions_->setRootIsDecorated(false);
        sessions_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        column->addWidget(sessions_, 1);
    } else {
        counts_ = new QLabel(this);
        column->addWidget(counts_);
        column->addStretch(1);
    }
}

void SectionSummary::showWorkspace(const StateSnapshot& snapshot, const std::vector<const SessionSnapshot*>& sessions) {
    if (counts_) counts_->setText(countsText(snapshot, section_));
    if (!sessions_) return;
    // clear() deletes the old rows, so a refill replaces them and drops the user's selection. Each
    // new item adds itself to the tree, which owns it, and holds its own copies of the texts.
    sessions_->clear();
    for (const SessionSnapshot* session : sessions) {
        new QTreeWidgetItem(sessions_, {text(session->title), text(session->project),
                                        text(displayName(session->state)), text(session->deviceLabel)});
    }
}

std::vector<const SessionSnapshot*> allSessions(const StateSnapshot& snapshot) {
    std::vector<const SessionSnapshot*> sessions;
    // The loop variable has to be a reference: the stored addresses point into the snapshot's own
    // list, so they hold only while the snapshot lives and its sessions are not moved.
    for (const auto& session : snapshot.sessions) sessions.push_back(&session);
    return sessions;
}

QWidget* previewSectionContent(const StateSnapshot& snapshot, AppSection section, QWidget* parent) {
    auto* page = new SectionSummary(section, parent);
    // The pointers are used only during this call, so the page does not need the snapshot
    // afterwards.
    page->showWorkspace(snapshot, allSessions(snapshot));
    return page;
}

}  // namespace quorlex::shell
