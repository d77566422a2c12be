// Counts a background job of the store from its start to its end; QuorAppStore::runningJobs()
// reads the count, and tests wait for 0 before they end.
#pragma once

namespace quorlex::store {

struct StoreJob {
    StoreJob();
    ~StoreJob();
    StoreJob(const StoreJob&) = delete;
    StoreJob& operator=(const StoreJob&) = delete;
};

}  // namespace quorlex::store
