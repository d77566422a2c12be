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

}  // namespace quorlex::shell
