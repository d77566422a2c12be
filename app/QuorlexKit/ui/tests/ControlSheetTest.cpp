// Renders every control in the light and the dark palette to PNG files, for people to look
// at: the folder is $QUOR_UI_SHEET_DIR, else the test's temporary folder.
#include <coroutine>
#include <iostream>

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "TestSupport.hpp"
#include "ui/AgentStateBadge.hpp"
#include "ui/CompactSessionListButton.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/DeviceBadge.hpp"
#include "ui/DeviceShortNameEditor.hpp"
#include "ui/LinkedText.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/MonoChip.hpp"
#include "ui/QuorMark.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/SessionToolbarIcon.hpp"
#include "ui/Symbols.hpp"
#include "ui/WorkspaceFirstStep.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "ui/WorkspaceToolButton.hpp"

namespace quorlex::ui {
namespace {

// A save operation for the editors on the sheet. A returned text means the save failed and an
// empty optional means success; this one fails at once, without waiting for anything.
QCoro::Task<std::optional<QString>> neverSaves(QString) {
    co_return QStringLiteral("This device is no longer connected.");
}

// Puts widgets side by side at the left. They come in without a parent; adding them to the layout
// makes them children of the holder, which then owns them. The stretch stays the last item and
// takes the spare width. An empty list is allowed and gives a holder with the stretch alone, to be
// filled later.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch(1);
    return holder;
}

// One window with a labelled form row for each group of controls. The constructor builds
// everything in a fixed state; prepare() and focusSelector() then add the states that need a shown
// window, and must be called in that order.
class Sheet : public QWidget {
  public:
    Sheet() {
        auto* form = new QFormLayout(this);
        form->setContentsMargins(16, 16, 16, 16);
        form->setVerticalSpacing(10);
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

        form->addRow(QStringLiteral("Mark"), row({new QuorMarkIcon(28, ThemeColor::named(SystemColor::primary)),
                                                  new QuorMarkIcon(28, ThemeColor::named(SystemColor::accent))}));
        auto* badges = new QWidget;
        auto* badgeRows = new QVBoxLayout(badges);
        badgeRows->setContentsMargins(0, 0, 0, 0);
        // Ten badges are split over two rows: the counter sends the first five states to one list
        // and the other five to the second.
        QList<QWidget*> first, second;
        int i = 0;
        for (AgentState s : {AgentState::starting, AgentState::thinking, AgentState::tool_running,
                             AgentState::needs_permission, AgentState::needs_input, AgentState::rate_limited,
                             AgentState::idle, AgentState::done, AgentState::failed, AgentState::unknown})
            (i++ < 5 ? first : second).append(new AgentStateBadge(s));
        for (const auto& list : {first, second}) {
            auto* r = row({});
            // Inserting at count - 1 places each badge before the trailing stretch: the first goes
            // to index 0 of a layout with one item, the next to index 1 of two. Appending would
            // put the badges after the stretch, at the right edge. The cast holds because row()
            // always creates a QHBoxLayout.
            for (QWidget* w : list) static_cast<QHBoxLayout*>(r->layout())->insertWidget(r->layout()->count() - 1, w);
            badgeRows->addWidget(r);
        }
        form->addRow(QStringLiteral("State badges"), badges);
        form->addRow(QStringLiteral("Mono chips"),
                     row({new MonoChip({QStringLiteral("--effort high"), ThemeColor::rgb(0.85, 0.46, 0.28), {}}),
                          new MonoChip({QStringLiteral("Max effort"), ThemeColor::named(SystemColor::indigo),
                                        QStringLiteral("lock.fill")}),
                          new MonoChip({QStringLiteral("term_01"), ThemeColor::named(SystemColor::secondary), {}})}));
        auto* card = new CopyableCommandCard(QStringLiteral("Run this on the other machine"),
                                             QStringLiteral("quor-radozu devices pair --code 4821-7730 --name home"));
        card->setMinimumWidth(420);
        form->addRow(QStringLiteral("Command card"), card);

        // The three pills differ in one setting each: tiers for the automatic choice, a pinned
        // model, and the recommendation turned off.
        auto* automatic = new ComposerModelPickerPill;
        automatic->setAutomaticTiers(ModelTier::sonnet, ModelTier::opus);
        auto* pinned = new ComposerModelPickerPill;
        pinned->setSelection(ComposerModelSelection::pinned(ModelTier::astra));
        auto* quiet = new ComposerModelPickerPill;
        quiet->setShowsAutomaticRecommendation(false);
        form->addRow(QStringLiteral("Model picker"), row({automatic, pinned, quiet}));

        auto* effort = new ComposerEffortControl;
        effort->setActiveTier(ModelTier::sonnet);
        effort->setEffort(EffortLevel::high);
        auto* compact = new ComposerEffortControl;
        compact->setActiveTier(ModelTier::sol);
        compact->setEffort(EffortLevel::low);
        compact->setCompact(true);
        // Gets no tier and no effort level, so it shows what the max-only setting does by itself.
        auto* locked = new ComposerEffortControl;
        locked->setMaxOnly(true);
        form->addRow(QStringLiteral("Effort"), row({effort, compact, locked}));

        auto* step = new WorkspaceFirstStep(QStringLiteral("terminal"), QStringLiteral("No sessions yet"),
                                            QStringLiteral("Start an agent in one of your projects, or connect to a "
                                                           "machine that already runs some."));
        step->addAction(new QPushButton(QStringLiteral("New session")));
        step->addAction(new QPushButton(QStringLiteral("Connect\u2026")));
        step->setMinimumWidth(420);
        form->addRow(QStringLiteral("First step"), step);

        // One field with text and one without, so the sheet has both looks.
        auto* search = new WorkspaceSearchField(QStringLiteral("Search sessions"));
        search->setSearchText(QStringLiteral("review"));
        auto* emptySearch = new WorkspaceSearchField(QStringLiteral("Search sessions"));
        form->addRow(QStringLiteral("Search"), row({search, emptySearch}));

        auto* plain = new WorkspaceToolButton(QStringLiteral("plus"));
        plain->setSymbol(QStringLiteral("plus"), 15);
        auto* filled = new WorkspaceToolButton(QStringLiteral("gearshape"));
        filled->setSymbol(QStringLiteral("gearshape"), 15);
        filled->setShowsBackground(true);
        auto* sessions = new CompactSessionListButton;
        sessions->setPresented(true);
        // The presented button and one in its initial state stand next to each other for
        // comparison.
        form->addRow(QStringLiteral("Tool buttons"), row({plain, filled, sessions, new CompactSessionListButton}));

        selector_ = new SegmentedSelector(
            QStringLiteral("Connection"),
            {{QStringLiteral("local"), QStringLiteral("This machine"), std::nullopt, std::nullopt},
             {QStringLiteral("remote"), QStringLiteral("Remote"), std::nullopt, std::nullopt},
             {QStringLiteral("demo"), QStringLiteral("Demo"), std::nullopt, std::nullopt}});
        // Selects by the segment's id, the first string of its entry, not by the title "Remote".
        selector_->setSelection(QStringLiteral("remote"));
        selector_->setMinimumWidth(360);
        form->addRow(QStringLiteral("Segmented"), selector_);

        form->addRow(QStringLiteral("Toolbar icons"),
                     row({new SessionToolbarIcon(QStringLiteral("terminal"), false, false),
                          new SessionToolbarIcon(QStringLiteral("terminal"), false, true),
                          new SessionToolbarIcon(QStringLiteral("sidebar.leading"), true, false),
                          new SessionToolbarIcon(QStringLiteral("sidebar.leading"), true, true)}));

        auto* symbols = new QWidget;
        auto* symbolRow = new QHBoxLayout(symbols);
        symbolRow->setContentsMargins(0, 0, 0, 0);
        // Goes through the whole table, so a symbol added there appears on the sheet with no
        // change here. The tooltip gives its name.
        for (const SymbolEntry& e : symbolTable()) {
            auto* glyph = new QLabel;
            // The colour is drawn into the pixmap here and the label keeps that pixmap. The sheet
            // must therefore be built while the wanted appearance is active; switching later would
            // leave these glyphs in the old colour.
            glyph->setPixmap(symbolPixmap(QLatin1String(e.symbol), 16, Theme::color(SystemColor::primary)));
            glyph->setToolTip(QLatin1String(e.symbol));
            symbolRow->addWidget(glyph);
        }
        symbolRow->addStretch(1);
        form->addRow(QStringLiteral("Symbols"), symbols);

        form->addRow(QStringLiteral("Modal buttons"),
                     row({new ModalActionButton(QStringLiteral("Cancel"), ModalKey::cancel),
                          new ModalActionButton(QStringLiteral("Connect"), ModalKey::primary),
                          new ModalActionButton(QStringLiteral("Save schedule"), ModalKey::submit),
                          new ModalActionButton(QStringLiteral("Done"), ModalKey::dismiss)}));

        // Two editors with the same save operation: this one stays a resting badge, the other is
        // opened by prepare().
        auto* resting = new DeviceShortNameEditor(QStringLiteral("HOME"), QStringLiteral("Home Server"),
                                                  QStringLiteral("Saved on this machine"), neverSaves);
        editing_ = new DeviceShortNameEditor(QStringLiteral("AB12"), QStringLiteral("Laptop"),
                                             QStringLiteral("Saved on this machine"), neverSaves);
        form->addRow(QStringLiteral("Devices"), row({new DeviceBadge(QStringLiteral("AB12")), resting, editing_}));

        // The angle brackets are part of the sample: they have to come out of toHtml() escaped, or
        // the rich text label would take them for a tag and drop the words.
        auto* notice = new QLabel(linkedText(QStringLiteral("Limit resets soon; details at https://status.example/limits "
                                                            "<not a tag>")).toHtml());
        notice->setTextFormat(Qt::RichText);
        form->addRow(QStringLiteral("Linked notice"), notice);
    }

    // Brings the second editor into its refused state. "ab1" is too short and in lower case, so
    // save() stops at the draft check: the field stays open with the hint below it, and
    // neverSaves() is not reached.
    void prepare() {
        editing_->startEditing();
        editing_->field()->setText(QStringLiteral("ab1"));
        editing_->save();
    }
    // Gives the focus as if by the Tab key, so that a control which marks keyboard focus
    // differently from a click can show it.
    void focusSelector() { selector_->setFocus(Qt::TabFocusReason); }

  private:
    // Both point into the widget tree, which owns them; they are valid as long as the sheet is.
    SegmentedSelector* selector_;
    DeviceShortNameEditor* editing_;
};

// An unset variable and an empty one both lead to the temporary folder, since qgetenv() gives an
// empty array for either.
QString sheetFolder() {
    const QByteArray env = qgetenv("QUOR_UI_SHEET_DIR");
    return env.isEmpty() ? QString::fromStdString(::testing::TempDir()) : QString::fromLocal8Bit(env);
}

TEST(ControlSheet, RendersEveryControlInBothPalettes) {
    // Also creates missing parent folders. If the folder cannot be made, saving the image below
    // fails and ends the test.
    QDir().mkpath(sheetFolder());
    QImage images[2];
    for (bool dark : {false, true}) {
        // Declared before the sheet and so destroyed after it: the appearance stays in force for
        // the sheet's whole life.
        test::AppearanceScope scope(dark);
        Sheet sheet;
        sheet.show();
        sheet.activateWindow();
        // Keyboard focus needs an active window; without one the focused selector could not be
        // shown.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        sheet.prepare();
        // startEditing() moves the focus to its field only on the next turn of the event loop.
        // That turn has to run before focusSelector(), or the field would take the focus back from
        // the selector.
        QCoreApplication::processEvents();
        sheet.focusSelector();
        // Comes after prepare(), because the open editor needs other room than the resting badge.
        sheet.adjustSize();
        const QImage image = test::render(sheet);
        const QString path = QDir(sheetFolder()).filePath(dark ? QStringLiteral("controls-dark.png")
                                                               : QStringLiteral("controls-light.png"));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        std::cout << "control sheet: " << QFileInfo(path).absoluteFilePath().toStdString() << '\n';
        // The point (2, 2) lies inside the form's 16 px margin, where no control is drawn, so it
        // must show the bare window colour.
        EXPECT_TRUE(test::near(image.pixelColor(2, 2), scope.window()));
        // The flag serves as the index: light is 0, dark is 1.
        images[dark] = image;
    }
    // Equal images would mean that the appearance reached none of the controls.
    EXPECT_NE(images[0], images[1]);
}

// Headers repaint the same glyphs on every snapshot: each repaint must reuse the tinted
// pixmap, not render the icon again into a new cache entry.
TEST(Symbols, RepaintsOfOneGlyphShareOnePixmap) {
    const QColor blue(Qt::blue);
    const QPixmap first = symbolPixmap(QStringLiteral("terminal"), 16, blue);
    // Needed for the checks below to mean anything: null pixmaps all have the cache key 0 and
    // would compare as equal.
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(symbolPixmap(QStringLiteral("terminal"), 16, blue).cacheKey(), first.cacheKey());
    // Colour and size both belong to the cache key, so changing either one must give another
    // pixmap.
    EXPECT_NE(symbolPixmap(QStringLiteral("terminal"), 16, Qt::red).cacheKey(), first.cacheKey());
    EXPECT_NE(symbolPixmap(QStringLiteral("terminal"), 12, blue).cacheKey(), first.cacheKey());
}

// Every symbol the views name has a glyph of its own in the bundle, not a blank square.
TEST(Symbols, EveryNamedSymbolHasABundledGlyph) {
    for (const SymbolEntry& e : symbolTable()) {
        const QString name = QLatin1String(e.symbol);
        const QImage image = symbolPixmap(name, 16, Qt::black).toImage();
        ASSERT_FALSE(image.isNull()) << e.symbol;
        // Counts the pixels that are more than half opaque; the colour plays no part. In a 16 × 16
        // image the count must be over 12 and under 256 * 3 / 4 = 192. An empty image fails the
        // lower bound and a filled square the upper one.
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(covered, 12) << e.symbol;
        EXPECT_LT(covered, image.width() * image.height() * 3 / 4) << e.symbol;
    }
}

}  // namespace
}  // namespace quorlex::ui
