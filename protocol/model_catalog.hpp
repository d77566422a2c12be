// The model catalog (each tier's provider, class and default model id, and the ids of earlier
// releases that still name a tier) and the board project display name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/enums.hpp"

namespace quor_protocol {

struct ModelCatalogEntry {
    ModelTier tier;
    ModelClass model_class;
    std::string provider;  // "claude" or "codex"
    std::string model_id;

    bool operator==(const ModelCatalogEntry&) const = default;
};

// The seven default models in tier order, as a fresh list.
std::vector<ModelCatalogEntry> default_model_catalog();

// "claude" or "codex".
std::string_view provider_of(ModelTier tier);
ModelClass model_class_of(ModelTier tier);
std::string_view default_model_id(ModelTier tier);
// The tier a known model id names, compared exactly: the default ids and gpt-6.1-sol (sol)
// and gpt-6-astra (astra).
std::optional<ModelTier> tier_of_model_id(std::string_view model_id);

// "tarvell" in any letter case (exactly seven characters) shows as "quor"; every other name
// is returned unchanged.
std::string board_project_name(const std::string& name);

}  // namespace quor_protocol
