// How the store holds its slices: each is made and destroyed in its own folder (its
// make...Slice function and its SliceDelete), so no file of the core includes one.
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
