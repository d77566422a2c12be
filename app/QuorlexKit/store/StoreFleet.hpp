// The store's side of the native fleet: the one fleet store with its receipts, the connection
// pair fleet work belongs to, and opening a remote session in the agents section. Part of the
// core: every connection change and snapshot reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fleet/NativeFleetStore.hpp"

namespace quorlex::store {

class QuorAppStore;

class StoreFleet {
  public:
    static constexpr std::int64_t fleetReceiptsLimit = 256;

    StoreFleet(QuorAppStore& store, const std::optional<std::string>& receiptsDirectory,
               const std::optional<std::string>& draftDirectory);

    fleet::NativeFleetStore& nativeFleet() { return *nativeFleet_; }
    const fleet::NativeFleetStore& nativeFleet() const { return *nativeFleet_; }
    // The pair fleet work belongs to: the client and the terminal-input generation while the
    // store is live on the local socket; none otherwise. Views follow connectionChanged().
    std::optional<fleet::NativeFleetSource> connectedClient() const;
    // The demo workspace shows the demo's paired computers; any other drops them.
    void followDemoFleet();
    // Opens a listed remote session in the agents section on a fresh page; false unless `seen`
    // is still the connection of both stores.
    bool openNativeFleetSession(const NativeFleetTarget& target, const fleet::NativeFleetSource& seen);

  private:
    QuorAppStore& store_;
    std::unique_ptr<fleet::NativeFleetStore> nativeFleet_;
    friend class QuorAppStore;
    friend class WorkspaceStatusStore;
};

}  // namespace quorlex::store
