// The composer's model choice: derived values and its one-key JSON form.
#include "model/ComposerModelSelection.hpp"

namespace quorlex {

// No value means that no class is asked for, which is the case for the default choice. Reading
// `tier_` relies on it being set whenever the case is pinned.
std::optional<ModelClass> ComposerModelSelection::requestedModelClass() const {
    switch (case_) {
        case Case::pinned:
            return modelClass(*tier_);
        case Case::bestAvailableFrontier:
            return ModelClass::frontier;
        case Case::bestAvailableDefault:
            return std::nullopt;
    }
    return std::nullopt;
}

// A pinned tier ignores both arguments; the other two cases pick the matching one.
ModelTier ComposerModelSelection::resolvedTier(ModelTier bestDefault,
                                               ModelTier bestFrontier) const {
    switch (case_) {
        case Case::pinned:
            return *tier_;
        case Case::bestAvailableFrontier:
            return bestFrontier;
        case Case::bestAvailableDefault:
            return bestDefault;
    }
    return bestDefault;
}

// Exactly one of the three known keys must be present. None or two are refused, while unknown keys
// are not counted.
ComposerModelSelection ComposerModelSelection::fromJson(const Json& value) {
    ObjectReader in(value);
    static constexpr std::string_view keys[] = {"bestAvailableDefault", "bestAvailableFrontier",
                                                "pinned"};
    int found = -1;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (value.contains(keys[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1) throw DecodeError("Invalid number of keys found, expected one.");
    const Json& inner = value.find(keys[found]).value();
    // The value must be an object for all three cases, so null is refused even where the content
    // is not looked at. The key is added to the error to show where it arose.
    if (!inner.is_object()) {
        DecodeError error("expected an object, found " + std::string(detail::jsonTypeName(inner)));
        error.prependKey(keys[found]);
        throw error;
    }
    if (found == 0) return bestAvailableDefault();
    if (found == 1) return bestAvailableFrontier();
    try {
        return pinned(ObjectReader(inner).required<ModelTier>("_0"));
    } catch (DecodeError& error) {
        // The inner reader knows only "_0", so the outer key is put in front before the same error
        // is passed on.
        error.prependKey("pinned");
        throw;
    }
}

OrderedJson ComposerModelSelection::toJson() const {
    ObjectWriter out;
    switch (case_) {
        case Case::bestAvailableDefault:
            out.putJson("bestAvailableDefault", OrderedJson::object());
            break;
        case Case::bestAvailableFrontier:
            out.putJson("bestAvailableFrontier", OrderedJson::object());
            break;
        case Case::pinned: {
            ObjectWriter tier;
            // Must be the key that fromJson reads the tier from.
            tier.put("_0", *tier_);
            out.putJson("pinned", tier.take());
            break;
        }
    }
    return out.take();
}

}  // namespace quorlex
