// The default model catalog and the board project display name.
#pragma once

#include <string>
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

// "tarvell" in any letter case (exactly seven characters) shows as "quor"; every other name
// is returned unchanged.
std::string board_project_name(const std::string& name);

}  // namespace quor_protocol
