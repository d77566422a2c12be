/*
 * Matches a project to a subscribed channel by reducing each subscription to one key and taking
 * the first equal one. The hint prefers the selected channel and falls back to that match when the
 * channel is not subscribed.
 */
#include "store/board/BoardChannelHint.hpp"

#include <algorithm>
#include <string_view>

#include "protocol/text.hpp"

namespace quorlex::store {

namespace {

std::string productFolded(std::string project) {
    const std::string lower = quor_protocol::fold_case(project);
    return lower == "quor" || lower == "tarvell" ? "quor" : project;
}

// An empty project counts as none, so the channel name decides: "projects/Tarvell" gives "quor",
// while a channel outside "projects/" has no key and matches no project.
std::optional<std::string> projectKey(const BoardChannelSubscription& subscription) {
    if (subscription.project && !subscription.project->empty())
        return productFolded(*subscription.project);
    constexpr std::string_view prefix = "projects/";
    if (subscription.channel.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return productFolded(subscription.channel.substr(prefix.size()));
}

}  // namespace

std::optional<std::string> boardChannel(const std::string& project,
                                        const std::vector<BoardChannelSubscription>& subscriptions) {
    for (const auto& subscription : subscriptions)
        if (projectKey(subscription) == project) return subscription.channel;
    return std::nullopt;
}

std::optional<std::string> boardChannelHint(
    const std::optional<std::string>& selectedChannel,
    const std::optional<std::string>& selectedProject,
    const std::vector<BoardChannelSubscription>& subscriptions) {
    if (selectedChannel &&
        std::any_of(subscriptions.begin(), subscriptions.end(),
                    [&](const auto& s) { return s.channel == *selectedChannel; }))
        return selectedChannel;
    // A selected channel that is no longer subscribed ends up here too, so a stale selection is
    // not passed on.
    if (selectedProject) return boardChannel(*selectedProject, subscriptions);
    return std::nullopt;
}

}  // namespace quorlex::store
