// The tray's quick spawn: a one-line prompt with the model and effort picked beside it,
// started as a supervised session of the "MenuBar" workspace in the home folder.
#pragma once

#include <optional>

#include <QString>

#include "model/ComposerModelSelection.hpp"
#include "model/Enumerations.hpp"
#include "model/SessionMethods.hpp"

namespace quorlex::shell {

struct QuickSpawnRequest {
    QString prompt;
    ComposerModelSelection selection = ComposerModelSelection::bestAvailableDefault();
    EffortLevel effort = EffortLevel::max;
};

// What the tray's model and effort controls start from and offer.
struct QuickSpawnChoices {
    std::optional<ModelTier> preferredTier;
    ModelTier bestStandard = ModelTier::sonnet;
    ModelTier bestFrontier = ModelTier::opus;
    bool maxEffortOnly = false;

    // A preferred tier is pinned; none lets the router choose.
    ComposerModelSelection initialSelection() const;
    bool operator==(const QuickSpawnChoices&) const = default;
};

// The prompt trimmed; the kind, model class and tier the selection asks for with no profile.
SessionSpawnParams quickSpawnParams(const QuickSpawnRequest& request);

}  // namespace quorlex::shell
