// The devices section's activity feed on a scripted daemon: a full page offers earlier events
// and "Load earlier events" reads on from the first page up to the raised limit, repeats are
// skipped, and a page from another registration of the device shows no events.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "store/devices/DevicesStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;

Json events(int from, int count) {
    Json list = Json::array();
    for (int i = from; i < from + count; ++i)
        list.push_back({{"id", "e" + std::to_string(i)}, {"at", 1000 + i}, {"device_id", "local"},
                        {"kind", "session"}, {"outcome", "started"}, {"reason", "session_started"}});
    return list;
}

Json page(Json list, std::optional<std::string> nextBefore, std::string registration = "host-1") {
    Json p = {{"device_id", "local"}, {"registered_device_id", registration}, {"events", std::move(list)},
              {"includes_session_events", true}};
    if (nextBefore) p["next_before"] = *nextBefore;
    return p;
}

class ActivityFeed : public ScriptedStoreTest {
  protected:
    void open(Json firstPage) {
        daemon.answer("device.activity", std::move(firstPage));
        connect({{"devices", Json::array({{{"id", "local"}, {"name", "This computer"}, {"is_local", true},
                                           {"online", true}, {"registered_device_id", "host-1"}}})}});
        store->devices().setActivityShown(true);
    }
    const DevicesStore::ActivityResult* local() {
        const auto& activity = store->devices().activity();
        const auto found = activity.find("local");
        return found == activity.end() ? nullptr : &found->second;
    }
};

TEST_F(ActivityFeed, AFullPageOffersEarlierEventsUpToTheRaisedLimit) {
    open(page(events(0, 100), "c1"));
    ASSERT_TRUE(spinUntil([&] { return local() != nullptr; }));
    EXPECT_EQ(local()->rows.size(), 100u);
    EXPECT_TRUE(local()->more);
    EXPECT_EQ(sent("device.activity").size(), 1u);

    // The next read answers the same page again: its events are repeats and its cursor is the
    // one asked with, so reading stops with what it has.
    store->devices().loadEarlierActivity();
    EXPECT_EQ(store->devices().currentActivityLimit(), 200u);
    ASSERT_TRUE(spinUntil([&] { return sent("device.activity").size() == 3u && local() && !local()->more; }));
    const auto asked = sent("device.activity");
    EXPECT_FALSE(asked[1].contains("before")) << "an earlier page is read from the first page on";
    EXPECT_EQ(asked[2]["before"], "c1");
    EXPECT_EQ(local()->rows.size(), 100u);
}

TEST_F(ActivityFeed, AnotherRegistrationShowsNoEvents) {
    open(page(events(0, 3), std::nullopt, "host-2"));
    ASSERT_TRUE(spinUntil([&] { return local() != nullptr; }));
    EXPECT_TRUE(local()->rows.empty());
    EXPECT_EQ(local()->notice, "Device registration changed.");
    EXPECT_FALSE(local()->more);
}

}  // namespace
}  // namespace quorlex::store
