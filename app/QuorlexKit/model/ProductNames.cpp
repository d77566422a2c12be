// Product-word folds for display and project matching.
#include "model/ProductNames.hpp"

#include "model/JsonFields.hpp"
#include "protocol/model_catalog.hpp"
#include "protocol/text.hpp"

namespace quorlex {

// Folds spellings of the product words to one form for labels and for project ids. Each fold
// compares a case-folded copy of the whole text, and a text that does not match goes on in its
// original spelling. matchingProjectID uses canonicalProjectID on both sides of its comparison, so
// old and new ids can meet.
std::string displayProductName(std::string_view text) {
    const std::string folded = quor_protocol::fold_case(text);
    if (folded == "tarvell" || folded == "quor") return "QUOR";
    return std::string(text);
}

std::string displayCloudName(std::string_view text) {
    const std::string folded = quor_protocol::fold_case(text);
    for (std::string_view name : {"tarvell cloud", "tarvell-cloud", "quor cloud", "quor-cloud"})
        if (folded == name) return "QUOR Cloud";
    return std::string(text);
}

std::string canonicalProjectID(std::string_view text) {
    const std::string folded = quor_protocol::fold_case(text);
    if (folded == "projects/tarvell" || folded == "projects/quor") return "projects/quor";
    return quor_protocol::board_project_name(std::string(text));
}

std::string matchingProjectID(std::string_view id,
                              const std::vector<BoardChannelSubscription>& subscriptions) {
    for (const auto& subscription : subscriptions)
        if (subscription.channel == id) return std::string(id);
    // Starts after the exact pass has seen the whole list, so an earlier entry that merely folds
    // alike cannot win.
    const std::string target = canonicalProjectID(id);
    for (const auto& subscription : subscriptions)
        if (canonicalProjectID(subscription.channel) == target) return subscription.channel;
    return std::string(id);
}

}  // namespace quorlex
