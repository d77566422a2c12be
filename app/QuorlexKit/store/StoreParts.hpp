// The classes the store is made of: the parts of the core it owns, each in its header beside
// the store's, and the sections' slices. Each slice is made and destroyed in its own folder
// (its make...Slice function and its SliceDelete), so no file of the core includes one.
#pragma once

#include <memory>

#include "store/StoreRecords.hpp"

namespace quorlex::store {

class SchedulesStore;
class RouterStore;
class DevicesStore;
class BoardStore;
class ConversationStore;
class AgentsStore;
class TerminalInputStore;
class PaletteStore;
class WorkspaceStatusStore;
class QuorAppStore;
class SelectionHandoff;
class StoreNotifications;
class StoreDrafts;
class StoreContinuations;
class StoreBanners;
class WorkspaceWindows;
class StoreFleet;
class SessionArchive;

struct SliceDelete {
    void operator()(SchedulesStore* slice) const;
    void operator()(RouterStore* slice) const;
    void operator()(DevicesStore* slice) const;
    void operator()(BoardStore* slice) const;
    void operator()(ConversationStore* slice) const;
    void operator()(AgentsStore* slice) const;
    void operator()(TerminalInputStore* slice) const;
    void operator()(PaletteStore* slice) const;
    void operator()(WorkspaceStatusStore* slice) const;
};
template <class Slice>
using SlicePtr = std::unique_ptr<Slice, SliceDelete>;
SlicePtr<SchedulesStore> makeSchedulesSlice(QuorAppStore& store, const StoreOptions& options);
SlicePtr<RouterStore> makeRouterSlice(QuorAppStore& store, const StoreOptions& options);
SlicePtr<DevicesStore> makeDevicesSlice(QuorAppStore& store);
SlicePtr<BoardStore> makeBoardSlice(QuorAppStore& store, const StoreOptions& options);
SlicePtr<ConversationStore> makeConversationSlice(QuorAppStore& store);
SlicePtr<AgentsStore> makeAgentsSlice(QuorAppStore& store);
SlicePtr<TerminalInputStore> makeTerminalInputSlice(QuorAppStore& store);
SlicePtr<PaletteStore> makePaletteSlice(QuorAppStore& store);
SlicePtr<WorkspaceStatusStore> makeWorkspaceStatusSlice(QuorAppStore& store);

}  // namespace quorlex::store
