// ComposerModelSelection: the composer's choice of model (best available standard, best
// available frontier, or one pinned tier), written as an object with exactly one key.
#pragma once

#include <optional>

#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct ProfileSummary;

class ComposerModelSelection {
  public:
    enum class Case { bestAvailableDefault, bestAvailableFrontier, pinned };

    static ComposerModelSelection bestAvailableDefault() {
        return {Case::bestAvailableDefault, {}};
    }
    static ComposerModelSelection bestAvailableStandard() { return bestAvailableDefault(); }
    static ComposerModelSelection bestAvailableFrontier() {
        return {Case::bestAvailableFrontier, {}};
    }
    static ComposerModelSelection pinned(ModelTier tier) { return {Case::pinned, tier}; }

    ComposerModelSelection() = default;

    Case selectionCase() const { return case_; }
    bool isAutoSelection() const { return case_ != Case::pinned; }
    std::optional<ModelTier> requestedTier() const { return tier_; }
    std::optional<ModelClass> requestedModelClass() const;
    ModelTier resolvedTier(ModelTier bestDefault, ModelTier bestFrontier) const;
    // Defined with ProfileSummary. With a profile, its provider decides ("claude" or "codex",
    // exactly); without one, a pinned tier's provider. Never shell.
    std::optional<SessionKind> requestedKind(const ProfileSummary* profile) const;

    static ComposerModelSelection fromJson(const Json& value);
    OrderedJson toJson() const;

    bool operator==(const ComposerModelSelection&) const = default;

  private:
    ComposerModelSelection(Case c, std::optional<ModelTier> tier) : case_(c), tier_(tier) {}
    Case case_ = Case::bestAvailableDefault;
    std::optional<ModelTier> tier_;
};

}  // namespace quorlex
