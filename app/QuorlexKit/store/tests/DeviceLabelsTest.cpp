// Device short names: the directory's precedence and derived names, the checks of a new name,
// and the store's choice between the daemon and this machine's saved names.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/DeviceLabels.hpp"
#include "store/devices/DevicesStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;

DeviceSummary device(std::string id, std::string name, std::optional<std::string> shortName = {},
                     std::optional<std::string> source = {}) {
    DeviceSummary d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.shortName = std::move(shortName);
    d.shortNameSource = std::move(source);
    return d;
}

TEST(DeviceLabels, NamesFollowTheirPrecedenceAndNeverRepeat) {
    DeviceLabelPreferences prefs;
    auto saved = device("b", "Office laptop", "SAVE", "automatic");
    // Device b has both a daemon name, SAVE, and this override, and the directory must answer
    // MINE.
    prefs.overrides[DeviceLabelPreferences::overrideKey(saved)] = "MINE";
    const std::vector<DeviceSummary> devices{
        device("a", "Studio Mac 2", "ROUT", "radozu"), saved,
        device("c", "Office laptop"),   // derived: OFFI
        device("d", "Office laptop"),   // OFFI is taken: a code follows
        device("e", "Studio Mac 2"),    // STU2
        device("f", "ab"), device("g", "x", "bad1", "host")};
    const DeviceLabelDirectory directory(devices, prefs, false);
    EXPECT_EQ(directory.label("a"), std::optional<std::string>("ROUT"));
    EXPECT_EQ(directory.label("b"), std::optional<std::string>("MINE"));
    EXPECT_EQ(directory.label("c"), std::optional<std::string>("OFFI"));
    EXPECT_EQ(directory.label("e"), std::optional<std::string>("STU2"));
    // Two letters do not fill a short name, so the rest is generated and just the prefix is fixed.
    EXPECT_TRUE(directory.label("f")->starts_with("AB"));
    EXPECT_EQ(directory.occupied.size(), directory.labels.size());
    // Seven devices in, seven labels out: "ab" and the unusable "bad1" still end up with a label.
    EXPECT_EQ(directory.labels.size(), devices.size());

    struct Case {
        std::string name, id;
        std::optional<DeviceLabelError::Kind> refusal;
    };
    // Lowercase letters and a fifth character make a name invalid. OFFI is a duplicate for a,
    // because c holds it, but c may be given its own name again.
    for (const auto& c : {Case{"ab12", "a", DeviceLabelError::Kind::invalid},
                          Case{"ABCDE", "a", DeviceLabelError::Kind::invalid},
                          Case{"OFFI", "a", DeviceLabelError::Kind::duplicate},
                          Case{"OFFI", "c", std::nullopt}, Case{"NEW1", "a", std::nullopt}}) {
        try {
            directory.validate(c.name, c.id);
            // Reached when validate did not throw, so it fails the cases that expected a refusal.
            EXPECT_FALSE(c.refusal) << c.name;
        } catch (const DeviceLabelError& e) {
            EXPECT_EQ(std::optional(e.kind()), c.refusal) << c.name;
        }
    }
    EXPECT_STREQ(DeviceLabelError(DeviceLabelError::Kind::duplicate).what(),
                 "Another device already uses this short name.");
}

TEST(DeviceLabels, TheDaemonNamesItsDevicesAndThisMachineTheOthers) {
    client::testing::application();
    TempDir root;
    const std::string socket = root / "d.sock";
    client::testing::DaemonStandIn daemon(socket);
    const Json devices = {{{"id", "host"}, {"name", "Studio"}, {"is_local", true},
                           {"short_name", "STUD"}, {"short_name_source", "automatic"}},
                          {{"id", "peer"}, {"name", "Laptop"}, {"tunnel_url", "https://p"}}};
    daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                     {"full", {{"daemon_version", "0.1.1"}, {"devices", devices}}}});
    daemon.answer("devices.set_short_name", {{"id", "host"}, {"short_name", "MAIN"}});
    auto settings = privateSettings(root);
    auto store = std::make_unique<QuorAppStore>(scriptedOptions(socket, root, settings.get()));
    await(store->refreshSnapshot(false));

    // These are copies, so they keep the values from before the rename and can be altered without
    // touching the store.
    const auto host = store->snapshot().devices.at(0), peer = store->snapshot().devices.at(1);
    await(store->devices().setDeviceShortName("MAIN", host));
    EXPECT_EQ(daemon.lastParams(), (Json{{"id", "host"}, {"short_name", "MAIN"}}));
    EXPECT_EQ(store->snapshot().devices.at(0).shortName, std::optional<std::string>("MAIN"));
    // The daemon's answer carries an id and a name but no source; the source still changes from
    // "automatic" once the name has been set by hand.
    EXPECT_EQ(store->snapshot().devices.at(0).shortNameSource,
              std::optional<std::string>("radozu"));

    // A device without a daemon-kept name is named on this machine and remembered.
    const auto requests = daemon.requests().size();
    await(store->devices().setDeviceShortName("LAPT", peer));
    // An unchanged request count shows that the peer's name never went to the daemon.
    EXPECT_EQ(daemon.requests().size(), requests);
    EXPECT_EQ(store->devices().deviceLabels().label("peer"), std::optional<std::string>("LAPT"));
    // A fresh preferences object reads the settings, which shows the name was saved and not just
    // held by the store.
    EXPECT_EQ(DeviceLabelPreferences(store->connection(), socket, settings.get())
                  .overrideFor(peer),
              std::optional<std::string>("LAPT"));

    // MAIN now belongs to the host, so it is taken for the peer too, although the two names are
    // kept in different places.
    EXPECT_THROW(await(store->devices().setDeviceShortName("MAIN", peer)), DeviceLabelError);
    auto moved = peer;
    moved.tunnelUrl = "https://elsewhere";
    try {
        await(store->devices().setDeviceShortName("LAP2", moved));
        // Without this line a rename that went through quietly would pass the test.
        ADD_FAILURE() << "a device at another address was named";
    } catch (const DeviceLabelError& e) {
        EXPECT_EQ(e.kind(), DeviceLabelError::Kind::unavailable);
    }
    release(store);
}

}  // namespace
}  // namespace quorlex::store
