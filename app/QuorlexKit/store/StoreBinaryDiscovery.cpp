// The daemon's executable found again, for a link made while the app runs.
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

void QuorAppStore::rediscoverBinary() {
    auto found = client::discoverBinary(environment_, appDir_);
    if (found == discoveredBinary_) return;
    discoveredBinary_ = std::move(found);
    emit connectionChanged();
}

}  // namespace quorlex::store
