// The device badge, the lookup of a session's badge, and the short-name editor.
#include <coroutine>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "TestSupport.hpp"
#include "ui/DeviceBadge.hpp"
#include "ui/DeviceShortNameEditor.hpp"

namespace quorlex::ui {
namespace {

TEST(DeviceBadge, HelpAndAccessibilityTexts) {
    DeviceBadge plain(QStringLiteral("AB12"));
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Device AB12"));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Device short name \u00B7 AB12"));
    // A screen reader gets the same sentence as the tooltip.
    EXPECT_EQ(plain.accessibleDescription(), plain.toolTip());
    DeviceBadge helped(QStringLiteral("HOME"), QStringLiteral("Runs on the home server"));
    // A help text given by the caller replaces the default sentence; it is not added to it.
    EXPECT_EQ(helped.toolTip(), QStringLiteral("Runs on the home server"));

    test::AppearanceScope scope(false);
    const QImage image = test::render(plain);
    // The fill may be translucent, so it is blended over the window colour before the comparison.
    // The sample at x = 1 lies left of the text.
    const QColor fill = test::over(systemColor(SystemColor::quaternary, scope.appearance()), scope.window());
    EXPECT_TRUE(test::near(image.pixelColor(1, image.height() / 2), fill));
}

DeviceSummary device(const char* id, const char* name, bool isLocal) {
    DeviceSummary d;
    d.id = id;
    d.name = name;
    d.isLocal = isLocal;
    return d;
}

// The cases fix the order of the sources: a label from the lookup comes first, then the name of
// the listed device, and for a remote connection the session's own device label when the device is
// not listed. On a local connection this machine and unlisted devices get no badge, even if the
// session carries a label such as "Laptop". Names are folded on the way: "quor cloud",
// "quor-cloud" and "tarvell-cloud" all become "QUOR Cloud", while "Home Server" stays as it is.
TEST(DeviceBadge, ResolveByConnectionAndDevice) {
    const std::vector<DeviceSummary> devices{device("local-1", "quor cloud", true),
                                             device("home-1", "Home Server", false),
                                             device("home-1", "Second entry", false),
                                             device("box-1", "tarvell-cloud", false)};
    const auto labels = [](std::string_view id) -> std::optional<std::string> {
        if (id == "home-1") return "HOME";
        return std::nullopt;
    };
    const struct {
        const char* name;
        bool remote;
        const char* deviceId;
        const char* deviceLabel;
        std::optional<std::string> badge;
    } cases[] = {
        {"local: this machine", false, "local-1", "", std::nullopt},
        {"local: unlisted device", false, "gone", "Laptop", std::nullopt},
        {"local: listed, labelled", false, "home-1", "", "HOME"},
        {"local: listed, no label: folded name", false, "box-1", "", "QUOR Cloud"},
        {"remote: unlisted, no label: session's device label", true, "gone", "quor-cloud", "QUOR Cloud"},
        {"remote: the daemon's own device: its folded name", true, "local-1", "", "QUOR Cloud"},
        {"remote: labelled", true, "home-1", "", "HOME"},
    };
    for (const auto& c : cases) {
        // The source holds a pointer to the list, so the list must outlive it.
        const DeviceBadgeSource source{&devices, c.remote, labels};
        EXPECT_EQ(resolveDeviceBadge(c.deviceId, c.deviceLabel, source), c.badge) << c.name;
    }
    // The first of two devices with one id is used.
    const DeviceBadgeSource noLabels{&devices, false, {}};
    EXPECT_EQ(resolveDeviceBadge("home-1", "", noLabels), std::optional<std::string>("Home Server"));
}

// Exactly four characters from A–Z and 0–9 pass; digits alone are enough. The draft with U+00C4
// has the right length and is in upper case, yet is refused because the letter is not ASCII.
TEST(DeviceShortNameEditor, DraftCheck) {
    const struct {
        const char* draft;
        bool valid;
    } cases[] = {{"AB12", true}, {"0000", true},  {"ab12", false}, {"AB1", false},  {"AB123", false},
                 {"AB 1", false}, {"AB-1", false}, {"\u00C4B12", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceShortNameEditor::isValidShortName(QString::fromUtf8(c.draft)), c.valid) << c.draft;
}

// The save operation of a test: records each name and waits until the test finishes it.
class SaveGate {
  public:
    // One entry for each operation started, so the list also shows how often the editor called it.
    QStringList names;

    DeviceShortNameEditor::SaveOperation operation() {
        // Captures the gate by pointer: the gate must outlive every editor that holds this
        // operation.
        return [this](QString name) { return save(std::move(name)); };
    }
    // Ends the waiting save with a failure text, or with success when empty. The result is stored
    // first, because await_resume() reads it during resume(). The handle is cleared before
    // resuming, so a second finish() cannot resume a coroutine that has already ended, and a save
    // started during the resumption can leave its own handle. Events are then processed, so that
    // work queued by the editor is done when this returns. With no save waiting, only the result
    // is stored.
    void finish(std::optional<QString> failure) {
        result_ = std::move(failure);
        if (auto h = std::exchange(waiting_, {})) h.resume();
        QCoreApplication::processEvents();
    }

  private:
    struct Wait {
        SaveGate* gate;
        // Always suspends, so a save never completes before finish() is called, even if an earlier
        // result is still stored.
        bool await_ready() const { return false; }
        // There is room for one handle, so one save can wait at a time.
        void await_suspend(std::coroutine_handle<> h) { gate->waiting_ = h; }
        std::optional<QString> await_resume() const { return gate->result_; }
    };
    QCoro::Task<std::optional<QString>> save(QString name) {
        // Recorded before the coroutine suspends, so a test can check the name while the save is
        // still waiting.
        names << name;
        Wait wait{this};
        co_return co_await wait;
    }
    std::coroutine_handle<> waiting_;
    std::optional<QString> result_;
};

struct EditorWindow {
    EditorWindow() : editor(QStringLiteral("AB12"), QStringLiteral("Home Server"),
                            QStringLiteral("Saved on this machine for this workspace"), gate.operation(), &window) {
        window.resize(320, 90);
    }
    // Key presses and focus checks depend on an active window, so tests call this first and stop
    // if it fails.
    bool showActive() {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // Sends real key presses instead of setText(), so the draft takes the same way through the
    // field as a user's typing.
    void type(const QString& text) {
        editor.field()->clear();
        QTest::keyClicks(editor.field(), text);
    }
    // The order of these members matters. The editor is built last, from the gate and the window,
    // and destroyed first. It therefore leaves its parent before the window goes; the other way
    // round, the window would delete a child that is not on the heap.
    SaveGate gate;
    QWidget window;
    DeviceShortNameEditor editor;
};

TEST(DeviceShortNameEditor, RestingBadgeStartsEditingWithTheCurrentName) {
    EditorWindow w;
    ASSERT_TRUE(w.showActive());
    EXPECT_EQ(w.editor.badgeButton()->accessibleName(), QStringLiteral("Edit short name for Home Server"));
    EXPECT_EQ(w.editor.badgeButton()->toolTip(),
              QStringLiteral("Edit short name. Saved on this machine for this workspace"));
    // Means something only because the window is shown: in a hidden window every child reports
    // that it is not visible.
    EXPECT_FALSE(w.editor.field()->isVisible());
    QTest::mouseClick(w.editor.badgeButton(), Qt::LeftButton);
    EXPECT_TRUE(w.editor.isEditing());
    EXPECT_EQ(w.editor.field()->text(), QStringLiteral("AB12"));
    EXPECT_EQ(w.editor.field()->accessibleName(), QStringLiteral("Short name for Home Server"));
    EXPECT_EQ(w.editor.caption()->text(), QStringLiteral("Saved on this machine for this workspace"));
    QCoreApplication::processEvents();  // the focus lands on the next turn
    EXPECT_TRUE(w.editor.field()->hasFocus());

    // Cancelled, then started again: the field shows the name, not what was typed.
    w.type(QStringLiteral("ZZ"));
    QTest::mouseClick(w.editor.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(w.editor.isEditing());
    w.editor.startEditing();
    EXPECT_EQ(w.editor.field()->text(), QStringLiteral("AB12"));
}

TEST(DeviceShortNameEditor, RefusedDraftsNeverReachTheSaveOperation) {
    for (const char* draft : {"ab12", "AB1", "AB123", "AB 1", "AB-1", "\u00C4B12"}) {
        // A new window for each draft, so the caption of one refusal cannot make the next one
        // pass.
        EditorWindow w;
        ASSERT_TRUE(w.showActive());
        w.editor.startEditing();
        w.type(QString::fromUtf8(draft));
        QTest::keyClick(w.editor.field(), Qt::Key_Return);
        EXPECT_TRUE(w.gate.names.isEmpty()) << draft;
        EXPECT_TRUE(w.editor.isEditing());
        EXPECT_EQ(w.editor.caption()->text(), QStringLiteral("Use four uppercase letters or digits."));
        // A refusal does not lock the editor; the draft can be corrected and saved again.
        EXPECT_TRUE(w.editor.saveButton()->isEnabled());
    }
}

TEST(DeviceShortNameEditor, SaveRunsOnceAndEndsAtRest) {
    EditorWindow w;
    ASSERT_TRUE(w.showActive());
    w.editor.startEditing();
    w.type(QStringLiteral("ab12"));
    QTest::keyClick(w.editor.field(), Qt::Key_Return);  // refused first: the red caption stays
    w.type(QStringLiteral("HOME"));
    QTest::keyClick(w.editor.field(), Qt::Key_Return);
    // The first Return has started a save that still waits in the gate, so this one must be
    // ignored: names keeps its single entry.
    QTest::keyClick(w.editor.field(), Qt::Key_Return);
    EXPECT_EQ(w.gate.names, QStringList{QStringLiteral("HOME")});
    EXPECT_TRUE(w.editor.isSaving());
    EXPECT_FALSE(w.editor.saveButton()->isEnabled());
    EXPECT_FALSE(w.editor.cancelButton()->isEnabled());
    // Starting a valid save does not clear the earlier refusal; the error is gone only once the
    // save has succeeded.
    EXPECT_EQ(w.editor.caption()->text(), QStringLiteral("Use four uppercase letters or digits."));
    QTest::keyClick(w.editor.field(), Qt::Key_Escape);  // ignored while saving
    EXPECT_TRUE(w.editor.isEditing());

    w.gate.finish(std::nullopt);
    EXPECT_FALSE(w.editor.isSaving());
    EXPECT_FALSE(w.editor.isEditing());
    EXPECT_FALSE(w.editor.error().has_value());
}

TEST(DeviceShortNameEditor, FailedSaveKeepsTheDraftAndShowsTheSentence) {
    EditorWindow w;
    ASSERT_TRUE(w.showActive());
    w.editor.startEditing();
    w.type(QStringLiteral("WORK"));
    QTest::mouseClick(w.editor.saveButton(), Qt::LeftButton);
    // The failure arrives after the click has been handled, as it would from a real, slower save.
    w.gate.finish(QStringLiteral("Another device already uses this short name."));
    EXPECT_TRUE(w.editor.isEditing());
    EXPECT_FALSE(w.editor.isSaving());
    EXPECT_EQ(w.editor.field()->text(), QStringLiteral("WORK"));
    EXPECT_EQ(w.editor.caption()->text(), QStringLiteral("Another device already uses this short name."));
    EXPECT_EQ(w.editor.caption()->palette().color(QPalette::WindowText), Theme::color(SystemColor::red));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.editor.field()->hasFocus());

    // Escape after the failure returns to the badge and clears the red caption.
    QTest::keyClick(w.editor.field(), Qt::Key_Escape);
    EXPECT_FALSE(w.editor.isEditing());
    EXPECT_FALSE(w.editor.error().has_value());
}

TEST(DeviceShortNameEditor, EditorGoneBeforeTheSaveEnds) {
    // EditorWindow does not fit here, since its editor is a member and lives as long as the
    // window. This one is on the heap without a parent, so it can be deleted while its save waits.
    SaveGate gate;
    auto* editor = new DeviceShortNameEditor(QStringLiteral("AB12"), QStringLiteral("Box"), QString(), gate.operation());
    editor->startEditing();
    editor->field()->setText(QStringLiteral("BOX1"));
    editor->save();
    delete editor;
    gate.finish(std::nullopt);  // nothing to touch any more; must not crash
    // Shows that the save had really begun before the editor was deleted; otherwise finish() would
    // have had nothing to resume.
    EXPECT_EQ(gate.names, QStringList{QStringLiteral("BOX1")});
}

}  // namespace
}  // namespace quorlex::ui
