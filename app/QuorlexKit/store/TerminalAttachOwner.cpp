// The session incarnation a terminal was bound to.
#include "store/TerminalAttachOwner.hpp"

namespace quorlex::store {

TerminalAttachOwner TerminalAttachOwner::of(const SessionSnapshot& s, const void* client,
                                            std::uint64_t generation) {
    // The values follow the declaration order of the members; the two empty ones are the writer
    // fields, which stay unset when the session has no current writer.
    TerminalAttachOwner owner{s.id,        s.startedAt, s.deviceId, s.kind,     s.provider,
                              s.profileId, {},          {},         s.pid,      s.holderPid,
                              client,      generation};
    if (s.currentWriter) {
        owner.writerProvider = s.currentWriter->provider;
        owner.writerProfile = s.currentWriter->profileId;
    }
    return owner;
}

bool TerminalAttachOwner::matches(const SessionSnapshot& s) const {
    // Built through `of` so that both sides derive the writer fields alike. A changed writer
    // provider or profile ends the match even when id and start time agree.
    const auto writer = of(s, nullptr, 0);
    return id == s.id && startedAt == s.startedAt && deviceId == s.deviceId && kind == s.kind &&
           provider == s.provider && profileId == s.profileId &&
           writerProvider == writer.writerProvider && writerProfile == writer.writerProfile &&
           pid == s.pid && holderPid == s.holderPid;
}

}  // namespace quorlex::store
