/*
 * Gives the section titles and picks the window's primary command from the connection, the section
 * and the first-session flag. Both functions depend on their arguments alone and keep no state
 * between calls.
 */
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
    // Reached only by a value that matches none of the cases, since each of them returns; the
    // title is then a null string.
    return {};
}

std::optional<PrimaryItemCommand> primaryItemFor(ConnectionView::Kind connection, AppSection section,
                                                bool firstSessionHandoff) {
    const auto newSession = PrimaryItemCommand{QStringLiteral("New Session…"), QStringLiteral("newSession")};
    // Tested before the section, so even schedules and board, which otherwise have no primary
    // item, offer the connection settings while disconnected.
    if (connection == ConnectionView::Kind::disconnected)
        return PrimaryItemCommand{QStringLiteral("Connection Settings…"), QStringLiteral("connectionSettings")};
    switch (section) {
        case AppSection::agents:
            return newSession;
        case AppSection::radozu:
            // While the first session waits to be started, the router section offers it first.
            if (firstSessionHandoff) return newSession;
            return PrimaryItemCommand{QStringLiteral("Add Profile…"), QStringLiteral("addProfile")};
        case AppSection::devices:
            return PrimaryItemCommand{QStringLiteral("Pair Device…"), QStringLiteral("pairDevice")};
        case AppSection::schedules:
        case AppSection::board:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quorlex::shell
