#include "shell/ShellModel.hpp"

namespace quorlex::shell {

QString sectionTitle(AppSection section) {
    switch (section) {
        case AppSection::agents: return QStringLiteral("Agents");
        case AppSection::schedules: return QStringLiteral("Schedules");
        case AppSection::board: return QStringLiteral("Board Archive");
        case AppSection::radozu: return QStringLiteral("Radozu");
        case AppSection::devices: return QStringLiteral("Devices");
    }
    return {};
}

std::optional<PrimaryItemCommand> primaryItemFor(ConnectionView::Kind connection, AppSection section) {
    // The schedules section keeps its own item; every other one, the board's too, leads to
    // the connection first.
    if (connection == ConnectionView::Kind::disconnected && section != AppSection::schedules)
        return PrimaryItemCommand{QStringLiteral("Connection Settings…"), QStringLiteral("connectionSettings")};
    switch (section) {
        case AppSection::agents:
            return PrimaryItemCommand{QStringLiteral("New Session…"), QStringLiteral("newSession")};
        case AppSection::radozu:
            return PrimaryItemCommand{QStringLiteral("Add Profile…"), QStringLiteral("addProfile")};
        case AppSection::devices:
            return PrimaryItemCommand{QStringLiteral("Pair Device…"), QStringLiteral("pairDevice")};
        default:
            return std::nullopt;
    }
}

}  // namespace quorlex::shell
