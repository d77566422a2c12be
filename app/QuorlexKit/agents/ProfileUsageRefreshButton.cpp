#include "agents/ProfileUsageRefreshButton.hpp"

#include "store/QuorAppStore.hpp"
#include "ui/Painting.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

using Mode = store::ProfileRefreshMode;

QString label(Mode mode) {
    switch (mode) {
        case Mode::probe: return QObject::tr("Refresh usage");
        case Mode::reload: return QObject::tr("Reload reading");
        case Mode::signInCheck: return QObject::tr("Check CLI login");
    }
    return {};
}

QString help(Mode mode) {
    switch (mode) {
        case Mode::probe: return QObject::tr("Request a read-only usage check for this account.");
        case Mode::reload: return QObject::tr("Read the latest usage saved on this device.");
        case Mode::signInCheck: return QObject::tr("Check the account\u2019s CLI sign-in.");
    }
    return {};
}

}  // namespace

ProfileUsageRefreshButton::ProfileUsageRefreshButton(store::QuorAppStore& store,
                                                     ProfileSummary profile, QWidget* parent)
    : QPushButton(parent), store_(store), profile_(std::move(profile)) {
    setObjectName(QStringLiteral("profileUsageRefreshButton"));
    setFont(ui::uiFont(11.5));
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        [[maybe_unused]] auto checking =
            store_.agents().checkProfile(profile_.provider, profile_.id, false);
    });
    connect(&store_.agents(), &store::AgentsStore::profileChecksChanged, this,
            &ProfileUsageRefreshButton::refresh);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this,
            &ProfileUsageRefreshButton::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &ProfileUsageRefreshButton::refresh);
    refresh();
}

void ProfileUsageRefreshButton::setProfile(ProfileSummary profile) {
    profile_ = std::move(profile);
    refresh();
}

void ProfileUsageRefreshButton::refresh() {
    const bool checking =
        store_.agents().checkingProfiles().contains(profile_.uniqueKey());
    const Mode mode = store_.agents().profileRefreshMode(profile_);
    setText(checking ? tr("Checking\u2026") : label(mode));
    setToolTip(help(mode));
    setEnabled(!checking);
}

}  // namespace quorlex::agents
