/*
 * Derives the key under which a connection's preferences are kept, and the text of the connection
 * badge. The key hashes a word for the kind of connection together with its parts, so a socket and
 * a remote endpoint do not share one.
 */
#include "store/WorkspaceConnection.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QUrl>

namespace quorlex::store {

namespace {

std::string scopeOf(std::initializer_list<std::string> parts) {
    QByteArray joined;
    bool first = true;
    for (const auto& part : parts) {
        // The zero byte keeps the parts apart: "ab", "c" and "a", "bc" must not give one scope.
        if (!first) joined.append('\0');
        joined.append(part.data(), static_cast<qsizetype>(part.size()));
        first = false;
    }
    const QByteArray digest = QCryptographicHash::hash(joined, QCryptographicHash::Sha256);
    return "AgentSidebar." + digest.toHex().toStdString();
}

}  // namespace

std::optional<std::string> preferencesScope(const WorkspaceConnection& connection,
                                            const std::string& socketPath) {
    switch (connection.kind) {
        case WorkspaceConnection::Kind::preview:
            return std::nullopt;
        case WorkspaceConnection::Kind::remote:
            // A new bearer token for the same endpoint gives a new scope, so preferences kept
            // under the old one are not found.
            return scopeOf({"remote", connection.endpoint, connection.bearerToken});
        case WorkspaceConnection::Kind::local:
            break;
    }
    // Different spellings of one path, such as "/run//a" and "/run/a", share a scope.
    const QString standard = QDir::cleanPath(QString::fromStdString(socketPath));
    return scopeOf({"socket", standard.toStdString()});
}

std::string ConnectionBadgeState::shortLabel() const {
    switch (kind) {
        case Kind::liveSocket:
            return "quord.sock \u00b7 v" + version;
        case Kind::remoteHTTP: {
            const QUrl url(QString::fromStdString(where), QUrl::StrictMode);
            // An endpoint that does not parse or has no host is shown as it stands.
            const QString host = url.isValid() ? url.host() : QString();
            return "HTTPS \u00b7 " + (host.isEmpty() ? where : host.toStdString());
        }
        case Kind::offlineDemo:
            return "Preview Mode";
        case Kind::disconnected:
            break;
    }
    return "Disconnected";
}

StateSnapshot emptyWorkspaceState() {
    StateSnapshot empty;
    empty.daemonVersion = "0.1.0";
    return empty;
}

}  // namespace quorlex::store
