// The hosted-board setup records: strict team and preview replies, the target a team and a
// board name make, the channels the same connected board already has, and the connection.
#include <gtest/gtest.h>

#include "model/HostedBoardSetup.hpp"

namespace quorlex {
namespace {

TEST(HostedBoardSetup, RepliesFailWholeOnAMissingOrMistypedKey) {
    const Json team = {{"slug", "acme"}, {"name", "Acme"}, {"current", true}};
    EXPECT_EQ(VercelBoardTeams::fromJson({{"teams", {team}}}).teams.at(0),
              (VercelBoardTeam{"acme", "Acme", true}));
    const Json preview = {{"board_url", "https://b"}, {"actor", "a"}, {"handle", "@a"},
                          {"channels", {"general"}}, {"has_more", false}};
    // The board name is the one key missing from this otherwise full preview, and that leaves it
    // empty without refusing the reply.
    EXPECT_FALSE(VercelBoardPreview::fromJson(preview).boardName);
    // Brace depth matters in these literals: a list of pairs that start with text becomes an
    // object, and one more pair of braces around it makes an array holding that object.
    for (const auto& [broken, what] : std::vector<std::pair<Json, std::string>>{
             {Json{{"teams", {{{"slug", "acme"}, {"name", "Acme"}}}}}, "a team without current"},
             {Json{{"teams", {{{"slug", "acme"}, {"name", "Acme"}, {"current", "yes"}}}}}, "current as text"},
             {Json::object(), "no teams"}}) {
        EXPECT_THROW(VercelBoardTeams::fromJson(broken), std::exception) << what;
    }
    for (const char* key : {"board_url", "actor", "handle", "channels", "has_more"}) {
        // Each pass erases from a fresh copy, so exactly one key is missing and the refusal can be
        // put down to that key.
        Json p = preview;
        p.erase(key);
        EXPECT_THROW(VercelBoardPreview::fromJson(p), std::exception) << key;
    }
    Json mistyped = preview;
    // One number among the texts must refuse the whole preview, not just drop that channel.
    mistyped["channels"] = {"general", 5};
    EXPECT_THROW(VercelBoardPreview::fromJson(mistyped), std::exception);
}

TEST(HostedBoardSetup, TheTargetTrimsAndDropsTheDefaultBoardName) {
    struct Case {
        std::string scope, name;
        Json encoded;
    };
    // Both texts are trimmed first. A name that is then empty, or is exactly "default", is left
    // out, while "Default" is kept because the match respects case. A blank scope is still
    // written, as empty text. Only outer space goes: "\tOps board " becomes "Ops board".
    for (const auto& c : std::vector<Case>{{" acme\n", "   ", {{"scope", "acme"}}},
                                           {"acme", "default", {{"scope", "acme"}}},
                                           {"acme", "Default", {{"scope", "acme"}, {"board_name", "Default"}}},
                                           {"  ", "\tOps board ", {{"scope", ""}, {"board_name", "Ops board"}}}}) {
        EXPECT_EQ(Json(VercelBoardTarget::normalized(c.scope, c.name).toJson()), c.encoded) << c.name;
    }
}

TEST(HostedBoardSetup, SubscribedChannelsCountOnlyForTheSameBoardAndActor) {
    // The preview lists general and ops while the snapshot below subscribes to ops and dev. The
    // expected result is dev and ops, so it follows the snapshot's subscriptions and is not cut
    // down to the channels the preview lists.
    VercelBoardPreview preview{"https://board/acme", std::nullopt, "vercel:me", "@me", {"general", "ops"}, false};
    BoardSnapshot same;
    same.connected = true;
    same.mode = "vercel";
    same.boardUrl = "https://board/acme";
    same.actor = "vercel:me";
    for (const char* name : {"ops", "dev"}) {
        BoardChannelSubscription s;
        s.channel = name;
        same.subscribedChannels.push_back(s);
    }
    EXPECT_EQ(preview.hostedBoardChannels(same), (std::set<std::string>{"dev", "ops"}));
    // Each copy breaks one condition and keeps the others, so every check is shown to be needed by
    // itself: mode, connected flag, presence of a URL, same URL, same actor.
    auto local = same, disconnected = same, noURL = same, elsewhere = same, otherActor = same;
    local.mode = "local";
    disconnected.connected = false;
    noURL.boardUrl.reset();
    elsewhere.boardUrl = "https://board/other";
    otherActor.actor = "vercel:you";
    for (const auto* b : {&local, &disconnected, &noURL, &elsewhere, &otherActor})
        EXPECT_TRUE(preview.hostedBoardChannels(*b).empty());
}

TEST(HostedBoardSetup, TheConnectionSortsChannelsAndNamesWhatThePreviewSaw) {
    const auto target = VercelBoardTarget::normalized("acme", "Ops");
    const VercelBoardPreview preview{"https://board/acme", "Ops", "vercel:me", "", {}, false};
    // The channels go in as ops, general and must come out sorted, since array order counts in the
    // comparison. The expected URL and actor are copied from the preview.
    EXPECT_EQ(Json(hostedBoardConnectParams(target, preview, {"ops", "general"}).toJson()),
              (Json{{"mode", "vercel"},
                    {"scope", "acme"},
                    {"board_name", "Ops"},
                    {"channels", {"general", "ops"}},
                    {"expected_board_url", "https://board/acme"},
                    {"expected_actor", "vercel:me"}}));
    // With no preview the two expected_ keys are left out, and so is the blank board name, but
    // channels is still written as an empty array.
    const auto bare = hostedBoardConnectParams(VercelBoardTarget::normalized("acme", ""), std::nullopt, {});
    EXPECT_EQ(Json(bare.toJson()), (Json{{"mode", "vercel"}, {"scope", "acme"}, {"channels", Json::array()}}));
}

}  // namespace
}  // namespace quorlex
