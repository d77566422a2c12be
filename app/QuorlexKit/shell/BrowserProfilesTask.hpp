// A window's reading of this machine's own router profiles: read whenever the connection
// state changes (a read under way is cancelled first), stopped when the window goes.
#pragma once

class QWidget;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::shell {

void startBrowserProfilesTask(store::QuorAppStore& store, QWidget* window);

}  // namespace quorlex::shell
