// The devices section offscreen on the preview workspace: the map with its routes and other
// devices, the controls of the selected device with its details, and the activity feed of
// visible sessions with the offline computer's notice.
#include <set>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "demo/DemoFixtures.hpp"
#include "devices/tests/DevicesTestSupport.hpp"
#include "model/ProductNames.hpp"
#include "devices/ConnectionMapView.hpp"
#include "devices/DeviceActivityPanel.hpp"
#include "devices/DeviceControls.hpp"
#include "devices/DevicesViewStyle.hpp"
#include "devices/DevicesWorkspaceView.hpp"
#include "devices/DeviceReadouts.hpp"
#include "store/SessionArchive.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/DeviceShortNameEditor.hpp"

namespace quorlex::devices {
namespace {

using namespace store::testing;

// Drives the devices section with synthetic clicks and resizes over a preview store, and checks
// the plain functions behind control keys, activity rows, filters and account chips without a
// window. The fixture gives each of its tests a fresh store and view. A typical test clicks a map
// node, spins the event loop until the details pane has its controls, and then looks the controls
// up, because a refresh may replace them. Changes made straight in the store reach the widgets
// through signals or refreshNow, so reads that follow one often wait too.
std::vector<std::string> nodeIDs(const std::vector<MapNodeButton*>& nodes) {
    std::vector<std::string> out;
    for (auto* n : nodes) out.push_back(n->node().id);
    return out;
}

// Tests isHidden rather than isVisible, so a child of a window that is not on screen still counts
// as long as it was not hidden itself. A child added to an already visible parent counts as hidden
// until it is shown.
template <class W>
std::vector<W*> shown(QWidget* root) {
    std::vector<W*> out;
    for (auto* w : root->findChildren<W*>())
        if (!w->isHidden()) out.push_back(w);
    return out;
}

// A replaced row stays a hidden child until its deferred delete: the shown one is the row.
DeviceControls* shownControls(QWidget* details) {
    const auto found = shown<DeviceControls>(details);
    // Null means the pane has no row yet, which lets callers poll this from spinUntil and
    // dereference it only afterwards.
    return found.empty() ? nullptr : found.front();
}

// Compares the whole label text, so a part of a sentence does not match. Hidden labels count as
// well, since only the text is looked at.
bool showsText(QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

// The base is written with a leading :: because plain testing would name quorlex::devices::testing
// here, the namespace that holds previewStore.
class DevicesView : public ::testing::Test {
  protected:
    // Each step needs the one before: the settings are made from the temporary folder, the store
    // takes both, and the view is built on the store's devices part. Showing the view matters,
    // since several tests wait for isVisible.
    void SetUp() override {
        settings = privateSettings(root);
        store = testing::previewStore(root, settings.get());
        view = std::make_unique<DevicesWorkspaceView>(store->devices());
        view->resize(1200, 900);
        view->show();
    }
    // The view goes first because it was built on a reference to store->devices(), which must not
    // outlive the store.
    void TearDown() override {
        view.reset();
        release(store);
    }

    // Members are destroyed in reverse order, so the folder and the settings declared here outlast
    // the store and the view that use them.
    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<DevicesWorkspaceView> view;
};

// Walks through the section in the order a user would: the untouched map, a running remote device,
// this computer, and then the feed. Later steps rely on the node order checked at the start.
TEST_F(DevicesView, ThePreviewShowsTheMapControlsAndActivity) {
    auto* map = view->mapView();
    EXPECT_EQ(map->localNode()->node().name, "This Computer");
    // This order is what lets the tests click routeNodes()[1] and expect home-server.
    EXPECT_EQ(nodeIDs(map->routeNodes()), (std::vector<std::string>{"cloud-runner", "home-server"}));
    EXPECT_TRUE(map->otherNodes().empty());
    EXPECT_EQ(view->map().selectedID, "cloud-runner") << "the first route stands in for no selection";
    EXPECT_EQ(map->routeLinesNow().size(), 2u) << "one configured line per route";
    EXPECT_TRUE(map->routeLinesNow()[0].dashed);
    EXPECT_TRUE(view->pairButton()->isEnabled());
    EXPECT_EQ(view->pairButton()->toolTip(), QStringLiteral("Add an outgoing connection from This Computer"));
    EXPECT_TRUE(showsText(view->details(), QStringLiteral("Session permissions are unavailable on this connection.")));

    // The click selects at once, so selected() is read directly, while the controls for the new
    // device may come a few event loop turns later and are waited for.
    QTest::mouseClick(map->routeNodes()[1], Qt::LeftButton);
    EXPECT_EQ(view->selected(), std::optional<std::string>("home-server"));
    ASSERT_TRUE(spinUntil([&] { return shownControls(view->details()) != nullptr; }));
    auto* controls = shownControls(view->details());
    // The resume button exists only for a paused stream; a running one gives a null pointer, not a
    // hidden button.
    EXPECT_FALSE(controls->resumeButton()) << "the stream runs";
    QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
    ASSERT_TRUE(controls->detailsPopup()->isVisible());
    EXPECT_EQ(controls->detailsPopup()->findChildren<ui::DeviceShortNameEditor*>().size(), 1u);
    EXPECT_TRUE(showsText(controls->detailsPopup(), QStringLiteral("Pairing \u00b7 View and steer")));
    // The popup is put away before the next click, so that click goes to the map and is not spent
    // on closing the popup.
    controls->detailsPopup()->hide();

    QTest::mouseClick(map->localNode(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !shown<QPushButton>(view->details()).empty(); }));
    // Collects over the shown buttons instead of expecting a fixed position, so other buttons
    // beside the setup one do not matter.
    bool setup = false;
    for (auto* b : shown<QPushButton>(view->details())) setup = setup || b->text() == QStringLiteral("Connection setup");
    EXPECT_TRUE(setup);

    // Rows and the offline notice are waited for separately, because neither is promised by the
    // time the view is first shown.
    ASSERT_TRUE(spinUntil([&] { return view->activityTable()->rowCount() > 0; }));
    EXPECT_TRUE(spinUntil([&] { return showsText(view.get(), QStringLiteral("Cloud Runner \u00b7 Offline")); }));
    for (int row = 0; row < view->activityTable()->rowCount(); ++row)
        EXPECT_NE(view->activityTable()->item(row, 3)->text(), QStringLiteral("Cloud Runner"));
}

// Pauses home-server through the store and not by a click, so the row has to learn of it from the
// change alone. It then folds the row by width and starts the stream again through the controls.
TEST_F(DevicesView, APausedStreamResumesFromTheControls) {
    QTest::mouseClick(view->mapView()->routeNodes()[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !view->details()->findChildren<DeviceControls*>().empty(); }));
    await(store->devices().toggleDeviceStream("home-server", false));
    ASSERT_TRUE(spinUntil([&] {
        auto* controls = shownControls(view->details());
        // All three conditions are needed: the row may be between two replacements, may still be
        // the one for a running stream, or may have its button but not be on screen yet.
        return controls && controls->resumeButton() && controls->resumeButton()->isVisible();
    }));
    EXPECT_EQ(view->mapView()->routeNodes()[1]->node().status, "Paused");
    // The controls stand in a row while it fits and in a column, left-aligned, when it does not.
    // A refresh may replace the row between two looks, so each look takes the row now shown and
    // lays it out without letting events run.
    const auto laidOut = [&](int width) {
        auto* controls = shownControls(view->details());
        // Resizing only marks the layouts as stale, and activate places the widgets now instead of
        // on a later event. The outer layout runs first because it sets the size of the inner
        // widget whose layout places the buttons.
        controls->resize(width, controls->height());
        controls->layout()->activate();
        controls->resumeButton()->parentWidget()->layout()->activate();
        return controls;
    };
    auto* controls = laidOut(1000);
    EXPECT_FALSE(controls->controlsInColumn());
    EXPECT_EQ(controls->resumeButton()->y(), controls->detailsButton()->y());
    // The width is that of one button plus 20 pixels, so the first button fits but a second one
    // beside it does not, whatever the font makes of the sizes.
    controls = laidOut(controls->resumeButton()->sizeHint().width() + 20);
    EXPECT_TRUE(controls->controlsInColumn());
    EXPECT_GT(controls->detailsButton()->y(), controls->resumeButton()->y());
    EXPECT_EQ(controls->detailsButton()->x(), controls->resumeButton()->x());
    // Going wide again proves that the fold is undone, not only entered.
    controls = laidOut(1000);
    EXPECT_FALSE(controls->controlsInColumn());
    // The argument is the wanted state, not a toggle, so asking twice in a row must still end with
    // the stream on.
    controls->changeStream(true);
    controls->changeStream(true);
    // Reads the store's snapshot, so the test ends on the real state of the device and not on what
    // a button shows. A missing device gives false and the wait goes on.
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& d : store->snapshot().devices)
            if (d.id == "home-server") return d.streamEnabled;
        return false;
    }));
}

// The local computer's connection tools are the row's last controls and fold with it.
TEST_F(DevicesView, TheLocalToolsFoldWithTheControlsRow) {
    // Selecting this computer is what brings the local tools; the wait below looks for a row that
    // has them and is on screen, since an older row may still be a child of the pane.
    QTest::mouseClick(view->mapView()->localNode(), Qt::LeftButton);
    DeviceControls* controls = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* c : view->details()->findChildren<DeviceControls*>())
            if (c->localTools() && c->isVisible()) controls = c;
        return controls != nullptr;
    }));
    auto* tools = controls->localTools();
    // Lists the buttons in the order a reader meets them: the optional session button, the details
    // button, then the tools with setup last. The loops below compare neighbours in this list, so
    // its order is the expectation itself.
    std::vector<QWidget*> order{controls->detailsButton()};
    for (QWidget* b : tools->buttons()) order.push_back(b);
    ASSERT_EQ(order.back(), tools->setupButton());
    // The session button may be null, and it stands before the details button, so it goes in at
    // the front.
    if (controls->openSessionButton()) order.insert(order.begin(), controls->openSessionButton());
    // Three layouts run from the outside in: the controls, the row that holds the buttons, and the
    // tools nested in it. Running the tools' layout earlier would place their buttons by an old
    // size.
    const auto laidOut = [&](int width) {
        controls->resize(width, controls->height());
        controls->layout()->activate();
        controls->detailsButton()->parentWidget()->layout()->activate();
        tools->layout()->activate();
    };
    // The tools' buttons have another parent than the details button, so their own x and y cannot
    // be compared; both are mapped into the controls first.
    const auto at = [&](QWidget* w) { return w->mapTo(controls, QPoint(0, 0)); };
    // Buttons of different heights line up by their middles, and whole-pixel halves can differ by
    // one. In a row 30 high, a button of 24 at y 3 gives 15 and one of 25 at y 2 gives 14, hence
    // the tolerance of 1 below.
    const auto middle = [&](QWidget* w) { return at(w).y() + w->height() / 2; };
    laidOut(1000);
    EXPECT_FALSE(controls->controlsInColumn());
    // Middles are compared with the first button, so small differences cannot add up along the
    // row, while x is compared with the neighbour to prove the order.
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_NEAR(middle(order[i]), middle(order[0]), 1) << i;
        EXPECT_GT(at(order[i]).x(), at(order[i - 1]).x()) << i;
    }
    // Room for the details button and 20 pixels more, which forces the column.
    laidOut(controls->detailsButton()->sizeHint().width() + 20);
    EXPECT_TRUE(controls->controlsInColumn());
    // In the column the roles swap: x must be equal throughout, which is the left alignment, and y
    // must grow from each button to the next.
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_EQ(at(order[i]).x(), at(order[0]).x()) << i;
        EXPECT_GT(at(order[i]).y(), at(order[i - 1]).y()) << i;
    }
    laidOut(1000);
    EXPECT_FALSE(controls->controlsInColumn());
    EXPECT_NEAR(middle(tools->setupButton()), middle(controls->detailsButton()), 1);
}

// With this computer's installation known, "Installation ID" stands in the row after
// "Device details", folds with it, and opens the identity popup.
TEST_F(DevicesView, TheInstallationIdStandsInTheRowAndItsFold) {
    // Builds the controls by hand instead of taking them from the view, because the installation
    // ID is a constructor argument and the test has to supply a known one.
    const auto& devices = store->snapshot().devices;
    const auto local = std::find_if(devices.begin(), devices.end(), [](const DeviceSummary& d) { return d.isLocal; });
    ASSERT_NE(local, devices.end());
    // The holder is declared before the controls so that the controls are destroyed first and
    // leave their parent. The other way round, the holder would delete a child that lives on the
    // stack.
    QWidget holder;
    holder.resize(1000, 200);
    DeviceControls controls(store->devices(), deviceActivity(*local, store->snapshot().sessions, true),
                            std::string("5b7f9d2e-3c41-4e8a-9f06-1d2c3b4a5e6f"), std::nullopt, {}, &holder);
    controls.resize(1000, 200);
    // Showing the parent shows the controls with it, which the mouse click and the popup check at
    // the end need.
    holder.show();
    auto* tools = controls.localTools();
    ASSERT_TRUE(tools && tools->identityButton());
    EXPECT_EQ(tools->identityButton()->text(), QStringLiteral("Installation ID"));
    // Identity comes before setup, so setup stays the last control of the row even when the ID is
    // known.
    EXPECT_EQ(tools->buttons(), (std::vector<QWidget*>{tools->identityButton(), tools->setupButton()}));
    const auto at = [&](QWidget* w) { return w->mapTo(&controls, QPoint(0, 0)); };
    const auto laidOut = [&](int width) {
        controls.resize(width, controls.height());
        controls.layout()->activate();
        controls.detailsButton()->parentWidget()->layout()->activate();
        tools->layout()->activate();
    };
    laidOut(1000);
    ASSERT_FALSE(controls.controlsInColumn());
    EXPECT_EQ(at(tools->identityButton()).y(), at(controls.detailsButton()).y());
    EXPECT_GT(at(tools->identityButton()).x(), at(controls.detailsButton()).x());
    // Once folded, the three buttons must stand below one another as details, identity, setup, the
    // same order as they have side by side.
    laidOut(controls.detailsButton()->sizeHint().width() + 20);
    ASSERT_TRUE(controls.controlsInColumn());
    EXPECT_EQ(at(tools->identityButton()).x(), at(controls.detailsButton()).x());
    EXPECT_GT(at(tools->identityButton()).y(), at(controls.detailsButton()).y());
    EXPECT_LT(at(tools->identityButton()).y(), at(tools->setupButton()).y());
    // The row's controls are the small ones, the local tools with them.
    for (QPushButton* b : {controls.detailsButton(), tools->identityButton(), tools->setupButton()})
        EXPECT_EQ(b->font().pixelSize(), calloutPixels) << b->text().toStdString();
    // The full ID is expected as the text of one label, since showsText does not match parts.
    QTest::mouseClick(tools->identityButton(), Qt::LeftButton);
    EXPECT_TRUE(tools->identityPopup()->isVisible());
    EXPECT_TRUE(showsText(tools->identityPopup(), QStringLiteral("5b7f9d2e-3c41-4e8a-9f06-1d2c3b4a5e6f")));
    tools->identityPopup()->hide();
}

// The details popover: a heading read out as one, rows 12 apart with callout titles, and an
// address that is copied whole though it shows cut in the middle.
TEST_F(DevicesView, TheDetailsPopoverRowsAndAddress) {
    QTest::mouseClick(view->mapView()->routeNodes()[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shownControls(view->details()) != nullptr; }));
    auto* controls = shownControls(view->details());
    QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
    auto* popup = controls->detailsPopup();
    ASSERT_TRUE(popup->isVisible());

    // Found by its text, as the popup offers no accessor for it. The device's name must therefore
    // stand in a label of its own.
    QLabel* heading = nullptr;
    for (auto* label : popup->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Home Server")) heading = label;
    ASSERT_TRUE(heading);
    // Asks through the accessibility interface, as a screen reader would, so a label that only
    // looks like a heading fails the role check.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(heading);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::Heading);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Home Server"));

    const auto forms = popup->findChildren<QFormLayout*>();
    ASSERT_FALSE(forms.empty());
    // Gathers the titles over all the popup's forms, so the test does not depend on which form
    // holds which row. Rows without a label item, or with a label that is not a QLabel, are passed
    // over.
    std::set<QString> titles;
    for (auto* form : forms) {
        EXPECT_EQ(form->verticalSpacing(), 12);
        for (int r = 0; r < form->rowCount(); ++r)
            if (auto* item = form->itemAt(r, QFormLayout::LabelRole))
                if (auto* title = qobject_cast<QLabel*>(item->widget())) {
                    titles.insert(title->text());
                    EXPECT_EQ(title->font().pixelSize(), calloutPixels) << title->text().toStdString();
                }
    }
    EXPECT_TRUE(titles.contains(QStringLiteral("Address")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Short name")));

    // The expected address is worked out from the snapshot with deviceTunnelAddress, so the test
    // holds no copy of the demo data. It stays empty if the device is missing, which the assertion
    // below catches.
    std::optional<std::string> shownAddress;
    for (const auto& d : store->snapshot().devices)
        if (d.id == "home-server") shownAddress = deviceTunnelAddress(d);
    ASSERT_TRUE(shownAddress);
    const QString address = QString::fromStdString(*shownAddress);
    // The search compares text(), which must hold the full address even when the field is too
    // narrow to show it.
    QLineEdit* field = nullptr;
    for (auto* line : popup->findChildren<QLineEdit*>())
        if (line->text() == address) field = line;
    ASSERT_TRUE(field) << "the address is there in full";
    EXPECT_TRUE(field->isReadOnly());
    // At 90 pixels the address must be cut, and the shown text must then carry the ellipsis
    // character U+2026 while text() stays whole.
    field->setFixedWidth(90);
    EXPECT_TRUE(addressShownText(field).contains(QChar(0x2026))) << addressShownText(field).toStdString();
    EXPECT_NE(addressShownText(field), address);
    // Copies while the field is still narrow, because that is when a shortened address could end
    // up on the clipboard.
    field->selectAll();
    field->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    // With 400 pixels there is room for the whole address, so the cut has to follow the width and
    // not stay once made.
    field->setFixedWidth(400);
    EXPECT_EQ(addressShownText(field), address);
    popup->hide();
}

// The feed's table reaches down to the window's bottom, however tall the window.
TEST_F(DevicesView, TheActivityTableTakesTheRemainingHeight) {
    // Waits for rows first, since the last check compares the table's height with the height
    // worked out for its row count.
    ASSERT_TRUE(spinUntil([&] { return view->activityTable()->rowCount() > 0; }));
    auto* table = view->activityTable();
    for (const int height : {1600, 2200}) {
        view->resize(1300, height);
        // Delivers the resize and the events it posts, then activates the layout so that the
        // geometry read below is final.
        QCoreApplication::processEvents();
        view->layout()->activate();
        // The table sits deeper in the widget tree, so its bottom edge is mapped into the view's
        // coordinates before it is compared with the window height.
        const int bottom = table->mapTo(view.get(), QPoint(0, table->height())).y();
        // The bottom must lie in the last 80 pixels without passing the window: for a height of
        // 1600 that means 1521 to 1600.
        EXPECT_GT(bottom, height - 80) << height;
        EXPECT_LE(bottom, height) << height;
    }
    EXPECT_GE(table->height(), activityTableHeight(static_cast<std::size_t>(table->rowCount())));
}

// Checks that deviceControlsKey changes with each part of the identity, one part at a time. An
// equal key stands for controls that may be kept, a different one for fresh controls.
TEST(DeviceControlsIdentity, EveryPartOfTheIdentityGivesFreshControls) {
    DeviceSummary local;
    local.id = "mac";
    local.isLocal = true;
    // The installation defaults to i1, so a case that is about the device varies only the device.
    const auto key = [&](const DeviceSummary& d, std::optional<std::string> installation = std::string("i1")) {
        return deviceControlsKey("c/1", d, installation);
    };
    const std::string base = key(local);
    DeviceSummary remote = local;
    remote.tunnelUrl = "https://mac.example.com";
    EXPECT_NE(key(remote), base) << "this computer's remote access started";
    // Starts from remote and not from local, so the two keys differ by the address alone and not
    // by whether there is one.
    DeviceSummary moved = remote;
    moved.tunnelUrl = "https://other.example.com";
    EXPECT_NE(key(moved), key(remote));
    // Starts again from local, so the registered ID is the only difference from the base key.
    DeviceSummary registered = local;
    registered.registeredDeviceID = "r2";
    EXPECT_NE(key(registered), base);
    EXPECT_NE(key(local, std::string("i2")), base);
    EXPECT_NE(deviceControlsKey("c/2", local, std::string("i1")), base);
    DeviceSummary peer = local;
    peer.isLocal = false;
    // For a device that is not local the installation is left out of the key, so i1 and no
    // installation give the same key. Otherwise a peer's controls would be replaced when this
    // computer's ID becomes known.
    EXPECT_EQ(key(peer, std::string("i1")), key(peer, std::nullopt)) << "a peer's installation is not this one's";
}

// Popups and the name being edited stay as they are while the workspace changes under them;
// a press on the button that opened a popup closes it.
TEST_F(DevicesView, OpenPopupsAndEditsOutliveRefreshes) {
    QTest::mouseClick(view->mapView()->routeNodes()[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return shownControls(view->details()) != nullptr; }));
    // QPointer turns null when the object is deleted, so the assertions in the loop can tell a
    // kept row from a replaced one without touching freed memory.
    QPointer<DeviceControls> controls = shownControls(view->details());
    QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
    ASSERT_TRUE(controls->detailsPopup()->isVisible());
    auto* editor = controls->shortNameEditor();
    ASSERT_TRUE(editor);
    // The typed text is not committed, so it lives only in the field and would be lost if the
    // editor were rebuilt.
    editor->startEditing();
    editor->field()->setText(QStringLiteral("AB"));
    // Each round refreshes in three ways: a new snapshot, the store's changed signal, and a direct
    // refresh of the view. Three rounds also catch a rebuild that happens only after the first
    // refresh.
    for (int round = 0; round < 3; ++round) {
        await(store->refreshSnapshot(false));
        emit store->devices().changed();
        view->refreshNow();
        ASSERT_TRUE(controls) << round;
        EXPECT_TRUE(controls->detailsPopup()->isVisible()) << round;
        // Compares pointers, because a new editor filled with the same text would still lose the
        // cursor and the focus.
        EXPECT_EQ(controls->shortNameEditor(), editor) << round;
        EXPECT_EQ(editor->field()->text(), QStringLiteral("AB")) << round;
    }
    // What changes under the popup shows in it: the paused stream unticks its switch.
    await(store->devices().toggleDeviceStream("home-server", false));
    // The same row must gain its resume button in place; controls would be null here if it had
    // been replaced and deleted.
    ASSERT_TRUE(spinUntil([&] { return controls && controls->resumeButton(); }));
    EXPECT_TRUE(controls->detailsPopup()->isVisible());
    // The popup follows on its own refresh, which may come a turn after the row's.
    EXPECT_TRUE(spinUntil([&] {
        for (auto* box : shown<QCheckBox>(controls->detailsPopup()))
            if (!box->isChecked()) return true;
        return false;
    }));
    // The button closes its own popup (the press is not replayed to it).
    QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
    EXPECT_FALSE(controls->detailsPopup()->isVisible());
}

// The first visit lays the section out as every later one does: side by side when wide.
TEST_F(DevicesView, TheFirstVisitIsLaidOutSideBySide) {
    // Makes a second view on the same store, because the fixture's view was already shown in SetUp
    // and no longer has its first layout ahead of it.
    DevicesWorkspaceView fresh(store->devices());
    fresh.resize(1300, 900);
    fresh.show();
    // A single pass over the event queue must be enough for the first layout to settle.
    QCoreApplication::processEvents();
    // The map's parent is compared, as it is the pane that stands beside the details.
    const auto* map = fresh.mapView()->parentWidget();
    const auto* details = fresh.details();
    // QRect::right() is left plus width minus one, so panes that touch still pass: a pane at 0
    // with width 600 has its right edge at 599, and its neighbour starts at 600.
    EXPECT_LT(map->geometry().right(), details->geometry().left()) << "map and details side by side";
    EXPECT_EQ(map->geometry().top(), details->geometry().top());
    // The same view is narrowed from 1300 to 700, so the change to stacked panes must also work on
    // a live window.
    fresh.resize(700, 900);
    QCoreApplication::processEvents();
    EXPECT_LT(map->geometry().bottom(), details->geometry().top()) << "stacked when narrow";
}

// "Open session" lists this computer's sessions by their sidebar names and leaves the ones
// that can no longer open disabled.
TEST_F(DevicesView, OpenSessionItemsFollowTheSessionsThatCanOpen) {
    QTest::mouseClick(view->mapView()->localNode(), Qt::LeftButton);
    // The session button may be null even when the row is there, so both are waited for before the
    // menu is opened up.
    ASSERT_TRUE(spinUntil([&] {
        auto* found = shownControls(view->details());
        return found && found->openSessionButton();
    }));
    auto* controls = shownControls(view->details());
    const auto actions = controls->openSessionButton()->menu()->actions();
    ASSERT_FALSE(actions.empty());
    const QString first = actions.front()->text();
    // The menu shows names and the archive wants an id, so the name is turned back through the
    // same sidebar layout that the items are meant to follow. No match leaves the id empty and
    // stops the test.
    std::string id;
    for (const auto& s : store->snapshot().sessions)
        if (QString::fromStdString(store->sidebarPreferences().layout().displayName(s)) == first) id = s.id;
    ASSERT_FALSE(id.empty()) << first.toStdString();
    store->archive().archiveSession(id);
    // The signal and the direct refresh bring the menu up to date now, so the test can read it
    // without waiting.
    emit store->devices().changed();
    view->refreshNow();
    // Looked up again, since the refresh may have put a new row in place of the one held so far.
    controls = shownControls(view->details());
    // Stays false if the item has vanished, so an archived session must still be listed and only
    // be disabled.
    bool disabled = false;
    for (auto* action : controls->openSessionButton()->menu()->actions())
        if (action->text() == first) disabled = !action->isEnabled();
    EXPECT_TRUE(disabled) << "an archived session cannot be opened";
    for (auto* action : controls->openSessionButton()->menu()->actions())
        if (action->isEnabled()) {
            // Triggering an item that can still open must move the store to the agents section.
            // One is enough, so the loop stops there.
            action->trigger();
            EXPECT_EQ(store->selectedSection(), AppSection::agents);
            break;
        }
}

TEST_F(DevicesView, BuildingTheFeedIsTimed) {
    // The count is taken beforehand because building the view may already have recorded samples;
    // one rebuild must then add exactly one.
    const auto before = client::testing::samplesOf(diagnostics::InteractionMetric::feedBuild);
    view->activity()->rebuild();
    EXPECT_EQ(client::testing::samplesOf(diagnostics::InteractionMetric::feedBuild), before + 1);
}

TEST_F(DevicesView, ArchivedItemsAreOfferedOnlyWhileSomethingIsArchived) {
    auto* button = view->archivedItemsButton();
    EXPECT_TRUE(button->isHidden());
    // This is a copy, so the session is still at hand to be restored after archiving has changed
    // the snapshot.
    const auto sessions = store->snapshot().sessions;
    ASSERT_FALSE(sessions.empty());
    store->archive().archiveSession(sessions.front().id);
    // Read without waiting, so the button has to appear within the archiveSession call itself.
    ASSERT_FALSE(button->isHidden());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(store->palette().activeSheet(), std::optional<std::string>("archivedItems"));
    // Archiving takes an id, while restoring takes the whole session, hence the copy above. With
    // nothing left in the archive the button hides again, also at once.
    store->archive().restoreSession(sessions.front());
    EXPECT_TRUE(button->isHidden());
}

TEST(DeviceActivityRows, TypeSearchAndAttentionFilters) {
    // Sets only what the filters need to tell rows apart; the result text goes along with the
    // attention flag.
    const auto row = [](std::string id, std::string type, bool attention) {
        DeviceActivityRow r;
        r.id = std::move(id);
        r.type = std::move(type);
        r.result = attention ? "Failed" : "Started";
        r.needsAttention = attention;
        r.device = "Studio";
        return r;
    };
    const std::vector<DeviceActivityRow> rows{row("a", "Session", false), row("b", "Prompt", true),
                                              row("c", "Session", true)};
    // Joins the ids into one string, so a single comparison checks both which rows were kept and
    // that they kept their order.
    const auto ids = [](const std::vector<DeviceActivityRow>& list) {
        std::string out;
        for (const auto& r : list) out += r.id;
        return out;
    };
    struct Case {
        std::optional<std::string> type;
        std::string query;
        bool attention;
        const char* kept;
    };
    // The filters are combined. Type Session keeps a and c, and attention then leaves only c. The
    // query prompt finds the type Prompt, so the search ignores case, while the type session keeps
    // nothing because types must match exactly.
    for (const Case& c : std::vector<Case>{{std::nullopt, "", false, "abc"},
                                           {"Session", "", false, "ac"},
                                           {"Session", "", true, "c"},
                                           {std::nullopt, "prompt", false, "b"},
                                           {"Routing", "", false, ""},
                                           {"session", "", false, ""}})
        EXPECT_EQ(ids(filterActivityRows(rows, c.type, c.query, c.attention)), c.kept)
            << c.type.value_or("all") << " " << c.query;
    // One row gives 78 and nine give 372. The 294 between them over eight rows is 36.75 a row, so
    // the height does not grow by one fixed whole number of pixels per row.
    EXPECT_EQ(activityTableHeight(1), 78);
    EXPECT_EQ(activityTableHeight(9), 372);
    EXPECT_EQ(activityEventTypes().front(), QStringLiteral("Session"));
}

TEST(DeviceActivityChips, AccountsAreNamedByTheRoutersLabelNotTheirId) {
    const auto profile = [](const char* provider, const char* id, const char* label) {
        ProfileSummary p;
        p.provider = provider;
        p.id = id;
        p.label = label;
        return p;
    };
    // One Claude account the router knows, a Codex id it holds twice.
    const std::vector<ProfileSummary> profiles{profile("claude", "p-work", "Work"),
                                               profile("codex", "dup", "First"), profile("codex", "dup", "Second")};
    // Built from all the profiles together, since only then can it be seen that the id dup occurs
    // twice.
    const auto identities = store::ProfileIdentities::of(profiles);
    const auto lookup = store::activityAccountLookup(identities);
    // A switch event names two accounts: the one left, in the from fields, and the one taken, in
    // provider and toProfile.
    DeviceActivityEvent swap;
    swap.id = "e1";
    swap.kind = "switch";
    swap.fromProvider = "claude";
    swap.fromProfile = "p-work";
    swap.provider = "codex";
    swap.toProfile = "dup";
    const DeviceActivityRow row = deviceActivityRow(swap, "local", "Desk", lookup);
    // The account left comes first and the one taken second, which the arrow in the summary relies
    // on.
    ASSERT_EQ(row.accounts.size(), 2u);
    EXPECT_EQ(row.accounts[0].name, "Work");
    // The colour is compared with the one the identities give and not with a fixed number, so the
    // feed and the router must agree on it.
    EXPECT_EQ(row.accounts[0].colorSlot, identities.identity(profiles[0]).colorSlot);
    EXPECT_EQ(row.accounts[1].name, "dup") << "an id the router holds twice names no one account";
    EXPECT_FALSE(row.accounts[1].colorSlot);
    EXPECT_EQ(row.accountSummary(), "Claude Code \u00b7 Work \u2192 Codex \u00b7 dup");
    EXPECT_TRUE(row.matches("work", false)) << "the search finds the account by its name";
    EXPECT_TRUE(row.matches("p-work", false)) << "and still by its id";
    // Without a lookup, as for a peer, the name falls back to the profile's id.
    EXPECT_EQ(deviceActivityRow(swap, "peer", "Laptop").accounts[0].name, "p-work")
        << "without the router's accounts an account is its id";

    // An account without a provider and without a colour, whose name is just its id: the least a
    // chip can be made from.
    DeviceActivityRow anonymous;
    anonymous.accounts = {{"", "p-x", "p-x", std::nullopt}};
    struct Case {
        // Held by reference, so the rows must outlive the cases; both are locals of this test.
        const DeviceActivityRow& row;
        bool showsNames;
        std::vector<QString> labels;
        std::vector<QString> helps;
    };
    const Case cases[] = {
        {row, false, {"Claude Code", "Codex"}, {"Claude Code \u00b7 Work", "Codex \u00b7 dup"}},
        {row, true, {"Work", "dup"}, {"Claude Code \u00b7 Work", "Codex \u00b7 dup"}},
        {anonymous, false, {"Account"}, {"p-x"}},
    };
    for (const Case& c : cases) {
        // With names off a chip is labelled by its product, with names on by the account, and the
        // help gives both either way. The anonymous account gets the general label Account and
        // only its id as help.
        const auto chips = activityAccountChips(c.row, c.showsNames);
        ASSERT_EQ(chips.size(), c.labels.size());
        for (std::size_t i = 0; i < chips.size(); ++i) {
            EXPECT_EQ(chips[i].label, c.labels[i]) << c.showsNames << i;
            EXPECT_EQ(chips[i].help, c.helps[i]) << c.showsNames << i;
        }
    }
    // The glyph for the known account, the provider's mark for the other, no mark for neither.
    const auto chips = activityAccountChips(row, true);
    // An identity is set only for the account the router could resolve. The doubled Codex id
    // leaves it empty and keeps its provider, and the anonymous account has neither.
    ASSERT_TRUE(chips[0].identity);
    EXPECT_EQ(chips[0].identity->name, "Work");
    EXPECT_FALSE(chips[1].identity);
    EXPECT_EQ(chips[1].provider, "codex");
    EXPECT_TRUE(activityAccountChips(anonymous, true)[0].provider.empty());
}

// The routing policy's recent decisions as rows of the feed: one per position, an account
// only for a decision that names a profile, named as the router names it.
TEST(DeviceActivityRows, RoutingDecisionsBecomeRecordedRoutingRows) {
    ProfileSummary work;
    work.provider = "claude";
    work.id = "p-work";
    work.label = "Work";
    const std::vector<ProfileSummary> profiles{work};
    const auto identities = store::ProfileIdentities::of(profiles);
    const auto lookup = store::activityAccountLookup(identities);
    // A decision with everything set: time 100, session s1, a summary, and a provider, model and
    // profile.
    RoutingDecisionItem pinned{100, "s1", "Pinned project", "claude", "opus", "p-work"};
    // The counterpart with no session and with empty model and profile, to show what the row makes
    // of missing parts.
    RoutingDecisionItem bare{200, std::nullopt, "No account", "codex", "", ""};
    struct Case {
        const RoutingDecisionItem& decision;
        std::size_t index;
        std::string id;
        std::optional<std::string> model;
        std::string accounts;
    };
    // The row id joins time, session, model and position: 100, s1 and opus at position 3 give
    // decision/100-s1-opus/3. A missing session is written as none and an empty model leaves its
    // place empty. The position keeps two equal decisions apart, as the first two cases show.
    const Case cases[] = {
        {pinned, 0, "decision/100-s1-opus/0", "opus", "Claude Code \u00b7 Work"},
        {pinned, 3, "decision/100-s1-opus/3", "opus", "Claude Code \u00b7 Work"},
        {bare, 1, "decision/200-none-/1", std::nullopt, "Unknown"},
    };
    for (const Case& c : cases) {
        const DeviceActivityRow row = deviceActivityRow(c.decision, c.index, "This Computer", lookup);
        EXPECT_EQ(row.id, c.id);
        EXPECT_EQ(row.timestamp, c.decision.timestamp);
        EXPECT_EQ(row.device, "This Computer");
        EXPECT_EQ(row.type, "Routing");
        EXPECT_EQ(row.result, "Recorded");
        EXPECT_EQ(row.reason, c.decision.summary);
        // An empty model in the decision becomes no model at all in the row, not an empty string.
        EXPECT_EQ(row.model, c.model) << c.id;
        EXPECT_EQ(row.sessionID, c.decision.sessionId);
        EXPECT_EQ(row.accountSummary(), c.accounts) << c.id;
        EXPECT_FALSE(row.needsAttention);
        // These optional parts must all stay empty, as a decision comes with no device id, session
        // start or preview.
        EXPECT_FALSE(row.deviceID || row.sessionStart || row.preview) << c.id;
    }
    ASSERT_EQ(deviceActivityRow(pinned, 0, "Desk", lookup).accounts.size(), 1u);
    EXPECT_TRUE(deviceActivityRow(pinned, 0, "Desk", lookup).accounts[0].colorSlot);
}

// The preview's feed: this computer's visible sessions followed by the policy's decisions, each
// row marked with the badge of its device, which follows a short name saved here.
TEST_F(DevicesView, FeedRowsCarryTheirDevicesBadgeAndThePolicysDecisions) {
    auto* panel = view->activity();
    const auto& decisions = store->snapshot().policy.recentDecisions;
    ASSERT_FALSE(decisions.empty());
    // Counts afresh on each call, because the panel's rows change while the wait below runs.
    const auto count = [&](const char* type) {
        return std::count_if(panel->rows().begin(), panel->rows().end(),
                             [&](const DeviceActivityRow& r) { return r.type == type; });
    };
    ASSERT_TRUE(spinUntil([&] { return count("Routing") > 0 && count("Session") > 0; }));
    // Each recent decision must give one row; a decision dropped or merged with an equal one would
    // show here.
    EXPECT_EQ(static_cast<std::size_t>(count("Routing")), decisions.size());
    const auto labels = store->devices().deviceLabels();
    // Rows carry the device's display name and no id that serves for every kind of row, so the
    // names are mapped back to ids to look up the labels.
    std::map<std::string, std::string> deviceOf;
    for (const auto& d : store->snapshot().devices) deviceOf[displayCloudName(d.name)] = d.id;
    auto* table = panel->table();
    ASSERT_EQ(table->rowCount(), static_cast<int>(panel->rows().size()));
    for (int r = 0; r < table->rowCount(); ++r) {
        // The first column's item keeps the row's id as data. Matching by it means the table need
        // not be in the same order as panel->rows().
        const QString id = table->item(r, 0)->data(Qt::UserRole + 1).toString();
        const auto row = std::find_if(panel->rows().begin(), panel->rows().end(),
                                      [&](const auto& x) { return QString::fromStdString(x.id) == id; });
        ASSERT_NE(row, panel->rows().end());
        ASSERT_TRUE(deviceOf.count(row->device)) << row->device;
        const auto shortName = labels.label(deviceOf[row->device]);
        ASSERT_TRUE(shortName) << row->device;
        // The device column shows the short name, and the tooltip says what kind of name it is.
        EXPECT_EQ(table->item(r, 3)->text(), QString::fromStdString(*shortName)) << row->id;
        EXPECT_EQ(table->item(r, 3)->toolTip(), QStringLiteral("Device short name \u00b7 ") + QString::fromStdString(*shortName));
        if (row->type == "Routing") {
            EXPECT_TRUE(row->id.rfind("decision/", 0) == 0) << row->id;
        }
    }

    // Keeps a copy of this computer's summary, as its name is still needed after the short name
    // has changed the store.
    DeviceSummary local;
    for (const auto& d : store->snapshot().devices)
        if (d.isLocal) local = d;
    await(store->devices().setDeviceShortName("ZZ99", local));
    // Gathers the different badges on this computer's rows into a set. A single entry therefore
    // means that those rows all show the same badge.
    const auto ownRows = [&] {
        std::set<QString> names;
        for (int r = 0; r < table->rowCount(); ++r)
            for (const auto& row : panel->rows())
                if (QString::fromStdString(row.id) == table->item(r, 0)->data(Qt::UserRole + 1).toString() &&
                    row.device == displayCloudName(local.name))
                    names.insert(table->item(r, 3)->text());
        return names;
    };
    // Neither an empty set nor a mix of old and new badges passes, so the wait ends only when the
    // rows of this computer have all taken ZZ99.
    EXPECT_TRUE(spinUntil([&] { return ownRows() == std::set<QString>{QStringLiteral("ZZ99")}; }));
}

TEST_F(DevicesView, TheRoutersNameSettingRelabelsTheChips) {
    DeviceActivityRow row;
    // A row made by hand is enough, since the label depends only on the account in it and on the
    // router's setting.
    row.accounts = {{"claude", "p-work", "Work", 3}};
    EXPECT_EQ(view->activity()->chips(row)[0].label, QStringLiteral("Claude Code"));
    store->router().setShowsNames(true);
    // The same row gives another label right after the change, so chips() must read the setting at
    // the time of the call.
    EXPECT_EQ(view->activity()->chips(row)[0].label, QStringLiteral("Work"));
}

TEST_F(DevicesView, TheFeedFiltersByTypeInspectsARowAndStacksWhenNarrow) {
    auto* panel = view->activity();
    ASSERT_TRUE(spinUntil([&] { return !panel->rows().empty(); }));
    QComboBox* type = panel->typePicker();
    // Chooses the entry by its data and not by its place in the list, so the order of the types
    // does not matter here.
    type->setCurrentIndex(type->findData(QStringLiteral("Session")));
    for (const auto& r : panel->rows()) EXPECT_EQ(r.type, "Session");
    // Selecting row 0 below needs a row to select, and the loop above would also pass on an empty
    // list.
    ASSERT_GT(panel->table()->rowCount(), 0);
    // The inspector stays hidden until a row is selected, and the selection alone, without a
    // click, must bring it up.
    EXPECT_TRUE(panel->inspector()->isHidden());
    panel->table()->selectRow(0);
    EXPECT_FALSE(panel->inspector()->isHidden());
    EXPECT_EQ(panel->table()->horizontalHeaderItem(3)->text(), QStringLiteral("Device"));
    // The filters stack below 540 pixels: 539 stacks them, while exactly 540 puts them back in one
    // line.
    panel->setAvailableWidth(539);
    EXPECT_TRUE(panel->filtersStacked());
    panel->setAvailableWidth(540);
    EXPECT_FALSE(panel->filtersStacked());
}

}  // namespace
}  // namespace quorlex::devices
