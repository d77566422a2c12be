// How the new-session sheet judges provider accounts: why an account cannot take a model tier
// now (with the short restriction text and the sentence shown for it), an account's default
// tier, whether two profile records name the same account, and an account's display label.
// Pure functions of model values and of the time the caller passes in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/Enumerations.hpp"
#include "model/ProfileSummary.hpp"

namespace quorlex::store {
struct DeviceLabelDirectory;
}

namespace quorlex::agents {

struct SessionSwitchBlock {
    enum class Kind {
        anotherDevice,
        accountHold,
        modelHold,
        otherProvider,
        unavailableModel,
        needsLogin,
        needsLocalLogin,
        localAccountBusy
    };
    Kind kind = Kind::otherProvider;
    // anotherDevice: the device's label from the directory, else its id when that already is a
    // short name.
    std::optional<std::string> deviceName;
    // accountHold (optional) and modelHold: the end of the hold, seconds since 1970.
    std::optional<std::int64_t> until;

    // The first reason `profile` cannot take `tier` at `now`; none when it can. `interactive`
    // is true for a launch in the account's interactive sign-in (the sheet's launches).
    // `labels` only names the device of anotherDevice; it never decides whether there is a block.
    static std::optional<SessionSwitchBlock> evaluate(ModelTier tier, std::int64_t now,
                                                      bool interactive,
                                                      const ProfileSummary& profile,
                                                      const store::DeviceLabelDirectory* labels = nullptr);
    std::string shortLabel() const;
    std::string explanation(ModelTier tier) const;

    bool operator==(const SessionSwitchBlock&) const = default;
};

// sol/astra for a codex account, opus/fable for any other.
ModelTier defaultTier(const ProfileSummary& profile, bool standard);
// The trimmed label without a leading provider word, else the e-mail, else the id; never a
// UUID; "Unnamed account" when nothing qualifies.
std::string accountLabel(const ProfileSummary& profile);

}  // namespace quorlex::agents
