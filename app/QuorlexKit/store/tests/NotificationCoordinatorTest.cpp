// The coordinator with the in-memory sink: categories, occurrences, the badge, held and
// dropped answers, and suspension.
#include <gtest/gtest.h>

#include "store/NotificationCoordinator.hpp"
#include "store/WorkspaceAttention.hpp"

namespace quorlex::store {
namespace {

// The creation time is fixed, so two calls with the same arguments give banners of the same
// occurrence. The tests below use this to rebuild the identifier of a banner they never received.
DaemonNotification item(std::string id, std::string title = "Title", bool read = false) {
    DaemonNotification n;
    n.id = std::move(id);
    n.title = std::move(title);
    n.createdAt = 100;
    n.read = read;
    return n;
}

// A sink that keeps the gate so a test can answer as a posted banner would.
class GateSink : public InMemoryNotificationSink {
  public:
    void configureCategories(NotificationResponseHandler onResponse) override {
        // The handler is copied here before the next line moves it into the base class; in the
        // other order the gate would be left with a moved-from function.
        gate = onResponse;
        InMemoryNotificationSink::configureCategories(std::move(onResponse));
    }
    // Unlike simulateUserResponse, a call through this also carries the banner's request
    // identifier, which is what lets the coordinator tell a current banner from an old one.
    NotificationResponseHandler gate;
};

// The colon belongs to the prefix: "perm:s1" is a permission item, while a bare "perm" falls
// through to the general category. Question ids of the "session-attention/" form share the
// permission category.
TEST(NotificationCoordinator, CategoriesByIdPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"mention:t1", categoryReplyPrompt},
        {"perm:s1", categoryPermission},
        {"ask:s1", categoryPermission},
        {"limit:s1", categoryPermission},
        {"session-attention/s1/question", categoryPermission},
        {"done:s1", categoryGeneral},
        {"perm", categoryGeneral},
    };
    for (const auto& [id, category] : cases)
        EXPECT_EQ(NotificationCoordinator::category(item(id)), category) << id;
}

TEST(NotificationCoordinator, OccurrenceFollowsContentAndWorkspace) {
    const auto base = NotificationCoordinator::banner(item("n1"), "w1");
    EXPECT_EQ(base.occurrence.size(), 64u);
    // Equal content in the same workspace must give the same occurrence on each call, or an
    // unchanged item would look new at every update.
    EXPECT_EQ(base.occurrence, NotificationCoordinator::banner(item("n1"), "w1").occurrence);
    EXPECT_NE(base.occurrence, NotificationCoordinator::banner(item("n1"), "w2").occurrence);
    EXPECT_NE(base.occurrence,
              NotificationCoordinator::banner(item("n1", "Other"), "w1").occurrence);
    auto later = item("n1");
    later.createdAt = 101;
    EXPECT_NE(base.occurrence, NotificationCoordinator::banner(later, "w1").occurrence);
    // The level is left out of the occurrence, so an item that only becomes urgent keeps its
    // identity. A change of title, creation time or workspace gives a new one.
    auto urgent = item("n1");
    urgent.level = NotificationLevel::urgent;
    EXPECT_EQ(base.occurrence, NotificationCoordinator::banner(urgent, "w1").occurrence);
}

TEST(NotificationCoordinator, ReadItemsAreNoBannersButCountTowardTheDefaultBadge) {
    auto sink = std::make_shared<InMemoryNotificationSink>();
    NotificationCoordinator coordinator(sink);
    // Both lists feed the banners, in order: "a" from the first and "c" from the second, with the
    // read "b" left out. With no badge passed in, the coordinator works out its own, and it is not
    // simply the total of the three items.
    coordinator.update({item("a"), item("b", "B", true)}, "w", {item("c")}, std::nullopt);
    ASSERT_EQ(sink->deliveredBanners().size(), 2u);
    EXPECT_EQ(sink->deliveredBanners()[0].id, "a");
    EXPECT_EQ(sink->deliveredBanners()[1].id, "c");
    EXPECT_EQ(sink->badgeCount(), 2);
    // A badge given by the caller replaces the computed one, even though just one item is passed.
    coordinator.update({item("a")}, "w", {}, 7);
    EXPECT_EQ(sink->badgeCount(), 7);
}

TEST(NotificationCoordinator, AnswersAreHeldUntilTheFirstUpdateAndDroppedWhenStale) {
    auto sink = std::make_shared<GateSink>();
    NotificationCoordinator coordinator(sink);
    std::vector<NotificationUserResponse> handled;
    coordinator.start([&](const NotificationUserResponse& r) { handled.push_back(r); });

    // These are built outside the coordinator, yet their request identifiers match what an update
    // with the same item and workspace would post.
    const auto live = NotificationCoordinator::banner(item("a"), "w");
    const auto gone = NotificationCoordinator::banner(item("gone"), "w");
    // Both answers arrive before any update, when the coordinator cannot yet know which banners
    // are current, so it holds them.
    sink->gate({NotificationUserResponse::Kind::open, "a", std::nullopt, ""},
               live.requestIdentifier());
    sink->gate({NotificationUserResponse::Kind::open, "gone", std::nullopt, ""},
               gone.requestIdentifier());
    // Fed in directly: straight to the handler even while awaiting a snapshot.
    sink->simulateUserResponse({NotificationUserResponse::Kind::approve, "x", std::nullopt, ""});
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].kind, NotificationUserResponse::Kind::approve);

    // The first update settles the held answers: "a" is among its items and reaches the handler,
    // while "gone" is not and is dropped. That makes two handled, counting the approval above.
    coordinator.update({item("a")}, "w", {}, std::nullopt);
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[1].notificationId, "a");

    // A changed item is a new occurrence: answers to the old banner are dropped.
    auto retitled = item("a", "New title");
    coordinator.update({retitled}, "w", {}, std::nullopt);
    // The notification id is still "a", but the identifier belongs to the old title, so the count
    // stays at two. The same answer under the new title's identifier gets through and makes three.
    sink->gate({NotificationUserResponse::Kind::acknowledge, "a", std::nullopt, ""},
               live.requestIdentifier());
    EXPECT_EQ(handled.size(), 2u);
    sink->gate({NotificationUserResponse::Kind::acknowledge, "a", std::nullopt, ""},
               NotificationCoordinator::banner(retitled, "w").requestIdentifier());
    EXPECT_EQ(handled.size(), 3u);
}

TEST(NotificationCoordinator, TwoSuspensionsSuspendTheSinkOnce) {
    auto sink = std::make_shared<InMemoryNotificationSink>();
    NotificationCoordinator coordinator(sink);
    coordinator.suspend();
    EXPECT_EQ(sink->suspensions(), 0);  // nothing shown yet
    // Suspending earlier does not block later updates: this one posts a banner, which gives the
    // next suspension something to withdraw. The one after it finds nothing active and leaves the
    // sink alone.
    coordinator.update({item("a")}, "w", {}, std::nullopt);
    coordinator.suspend();
    coordinator.suspend();
    EXPECT_EQ(sink->suspensions(), 1);
    EXPECT_TRUE(sink->deliveredBanners().empty());
    EXPECT_TRUE(coordinator.active().empty());
}

// ---- Attention ---------------------------------------------------------------------------

SessionSnapshot sessionIn(std::string id, AgentState state) {
    SessionSnapshot s;
    s.id = std::move(id);
    // The title has to read the member s.id, since the parameter id was moved from just above.
    s.title = "Session " + s.id;
    s.state = state;
    s.startedAt = 10;
    return s;
}

TEST(WorkspaceAttention, SortsItemsIntoRequestsAndActivity) {
    StateSnapshot snapshot;
    snapshot.sessions = {sessionIn("s1", AgentState::needs_permission),
                         sessionIn("s2", AgentState::needs_input),
                         sessionIn("s3", AgentState::idle)};
    // Index 1 is s2, the session waiting for input. No notification in the snapshot speaks for it,
    // so its request is made from the session itself, and this count supplies the body "2
    // questions".
    snapshot.sessions[1].pendingQuestionCount = 2;
    auto ended = sessionIn("s4", AgentState::needs_permission);
    // s4 asks for permission just as s1 does, but it has ended, so it adds no request.
    ended.endedAt = 20;
    snapshot.sessions.push_back(ended);
    auto perm = item("perm:s1");
    // s3 is idle, so nothing is waiting on this permission any more. Though unread, the item is
    // sorted into activity.
    auto stalePerm = item("perm:s3");
    auto mention = item("mention:t1");
    auto readMention = item("mention:t2", "T", true);
    auto urgent = item("u1");
    urgent.level = NotificationLevel::urgent;
    auto info = item("i1");
    snapshot.notifications = {perm, stalePerm, mention, readMention, urgent, info};

    const auto attention = WorkspaceAttention::of(snapshot);
    std::vector<std::string> requests, activity;
    for (const auto& n : attention.requests) requests.push_back(n.id);
    for (const auto& n : attention.activity) activity.push_back(n.id);
    // Notifications keep their snapshot order and the request made from a session follows them. s1
    // appears once: its "perm:s1" item already stands for it, so no second entry is made from its
    // state.
    EXPECT_EQ(requests, (std::vector<std::string>{"perm:s1", "mention:t1", "u1",
                                                  "session-attention/s2/question"}));
    EXPECT_EQ(activity, (std::vector<std::string>{"perm:s3", "mention:t2", "i1"}));
    EXPECT_EQ(attention.requests.back().body, std::optional<std::string>("2 questions"));

    EXPECT_EQ(WorkspaceAttention::generalRequests(attention.requests).size(), 2u);
}

}  // namespace
}  // namespace quorlex::store
