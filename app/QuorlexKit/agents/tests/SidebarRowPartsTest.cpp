// A session row's own parts: where the unsent-draft marker stands, what its last line says (the
// agent's latest output, or a close that was not confirmed on every row but the selected one),
// the folder it names beside its title, and the same parts as the list model builds and paints
// them.
#include <QImage>
#include <cstdlib>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"
#include "agents/SidebarListModel.hpp"
#include "ui/Theme.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Both tables feed plain functions, so the rules are checked without a widget or a model. The
// marker table holds all four pairs of busy and draft. Without a draft there is no marker; with
// one, busy alone decides whether it stands on the title or on the readout.
TEST(SidebarRowParts, DraftMarkerAndLastLine) {
    struct Case {
        bool busy, draft;
        DraftMarkerLine line;
    };
    for (const Case& c : {Case{false, false, DraftMarkerLine::none}, Case{true, false, DraftMarkerLine::none},
                          Case{false, true, DraftMarkerLine::title}, Case{true, true, DraftMarkerLine::readout}})
        EXPECT_EQ(draftMarkerLine(c.busy, c.draft), c.line) << c.busy << c.draft;

    struct Footnote {
        bool selected, closeFailed, excerpt;
        RowFootnote shown;
    };
    // An unconfirmed close outranks the excerpt while the row is not selected. Selection takes the
    // failure out of the choice: {true, true, true} falls back to the excerpt, and {true, true,
    // false} has nothing left to show. The last two cases check that the excerpt depends on its
    // own flag when no close failed.
    for (const Footnote& c : {Footnote{false, true, true, RowFootnote::closeUnconfirmed},
                              Footnote{false, true, false, RowFootnote::closeUnconfirmed},
                              Footnote{true, true, true, RowFootnote::excerpt},
                              Footnote{true, true, false, RowFootnote::none},
                              Footnote{false, false, true, RowFootnote::excerpt},
                              Footnote{false, false, false, RowFootnote::none}})
        EXPECT_EQ(rowFootnote(c.selected, c.closeFailed, c.excerpt), c.shown)
            << c.selected << c.closeFailed << c.excerpt;
}

// A title with room to spare is drawn whole, in the row's bold title font at any size; one
// without room gets the room. (Whole-pixel advances cut "Shell 6dbc" to "Shell 6d…".)
TEST(SidebarRowParts, ATitleThatFitsIsNeverCut) {
    const QStringList titles{QStringLiteral("Shell 6dbc"), QStringLiteral("Shell 8d2f"),
                             QStringLiteral("Implement VT screen"), QStringLiteral("docs · Release notes"),
                             QStringLiteral("ffffiiilll WWW"), QStringLiteral("Überprüfung 1/3")};
    // Rounding differs from size to size, so each title is measured at seven sizes. The returned
    // width goes back into elidedText with the same font: a width even slightly too small would
    // put an ellipsis into the result and break the equality.
    for (int pixels = 11; pixels <= 17; ++pixels) {
        QFont font;
        font.setPixelSize(pixels);
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        for (const QString& title : titles) {
            const int width = rowTitleWidth(font, title, 400);
            EXPECT_EQ(metrics.elidedText(title, Qt::ElideRight, width).toStdString(), title.toStdString())
                << "at " << pixels;
        }
    }
    // The third argument is the room available and caps the result, here at 20. Negative room, as
    // when other parts have used up the row, comes back as 0 and not as a negative width.
    EXPECT_EQ(rowTitleWidth(QFont(), QStringLiteral("Shell 6dbc"), 20), 20);
    EXPECT_EQ(rowTitleWidth(QFont(), QStringLiteral("Shell 6dbc"), -4), 0);
}

// The folder appears when three things hold: the sort mode is ready, the group is not a standalone
// one, and a top-level row's title does not already say the same. The title comparison ignores
// case, since "APP" suppresses "App". A folder member is not top level, and its folder is named.
TEST(SidebarRowParts, FolderNamedOnlyWhileSortedByState) {
    AgentSidebarLayout manual;
    AgentSidebarLayout ready;
    ready.sortMode = AgentSidebarSort::ready;
    struct Case {
        const char* name;
        const AgentSidebarLayout* layout;
        std::string group, title;
        bool topLevel;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {"manual order names none", &manual, "project/app", "fix", false, std::nullopt},
        {"a folder member names its folder", &ready, "project/app", "fix", false, "App"},
        {"a session on its own never does", &ready, "standalone/X", "fix", true, std::nullopt},
        {"a top-level row titled as its project does not", &ready, "project/app", "APP", true, std::nullopt},
        {"a top-level row titled otherwise does", &ready, "project/app", "fix", true, "App"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowFolder(*c.layout, c.group, "App", c.title, c.topLevel), c.folder) << c.name;
}

class RowModel : public ::testing::Test {
  protected:
    // Each session carries one thing to look for: resting has a draft and an excerpt, working has
    // a draft while it is thinking, and failed has an excerpt that competes with its close
    // warning. The list is filled before pointers(list) is taken, because assigning to the vector
    // afterwards would leave such pointers dangling.
    void SetUp() override {
        auto resting = session("resting", "alpha");
        resting.hasTerminalDraft = true;
        resting.providerExcerpt = "Tests pass on main";
        auto working = session("working", "beta");
        working.state = AgentState::thinking;
        working.hasTerminalDraft = true;
        auto failed = session("failed", "gamma", "Gamma");
        failed.providerExcerpt = "Still running";
        list = {resting, working, failed};
        extras.closeFailed = [](const SessionSnapshot& s) { return s.id == "failed"; };
        model.rebuild(layout, pointers(list), {}, 1000, std::nullopt, nullptr, &extras);
    }
    // The id must belong to a listed row, because the optional row number is dereferenced without
    // a check.
    const SidebarRowItem& row(const char* id) { return model.item(*model.rowOfSession(id)); }
    // Paints one row and counts its orange pixels: only the close warning is orange.
    int orangePixels(const char* id, bool selected) {
        // A new delegate for each call keeps the selection of one measurement out of the next.
        SidebarRowDelegate delegate(model);
        if (selected) delegate.setSelectedSession(std::string(id));
        QImage image(300, static_cast<int>(sessionRowHeight), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, model.index(*model.rowOfSession(id)));
        // Painting has to end before the pixels are read, so that the image holds the finished
        // row.
        painter.end();
        const QColor orange = ui::Theme::color(ui::SystemColor::orange);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The three channel differences are summed first, then compared with 60, and the
                // bool adds 0 or 1. A pixel off by 10, 20 and 20 gives 50 and counts; one off by
                // 20 in each channel gives 60 and does not. The tolerance takes in edge pixels
                // slightly blended with the background.
                count += std::abs(c.red() - orange.red()) + std::abs(c.green() - orange.green()) +
                             std::abs(c.blue() - orange.blue()) < 60;
            }
        return count;
    }

    // Members are destroyed in reverse order, so the model goes before the extras, layout and
    // sessions it was built from.
    std::vector<SessionSnapshot> list;
    AgentSidebarLayout layout;
    SidebarExtras extras;
    SidebarListModel model;
};

TEST_F(RowModel, EachRowCarriesItsMarkerExcerptAndCloseWarning) {
    EXPECT_TRUE(row("resting").draft);
    EXPECT_FALSE(row("resting").busy);
    EXPECT_EQ(row("resting").excerpt, QStringLiteral("Tests pass on main"));
    EXPECT_TRUE(row("working").busy);
    EXPECT_FALSE(row("resting").closeFailed);
    EXPECT_TRUE(row("failed").closeFailed);
    const auto described = [&](const char* id) {
        return model.data(model.index(*model.rowOfSession(id)), Qt::AccessibleDescriptionRole).toString();
    };
    EXPECT_TRUE(described("resting").contains(QStringLiteral("Unsent terminal draft")));
    EXPECT_TRUE(described("failed").contains(QStringLiteral("Close unconfirmed")));
    // A close failure that goes away repaints the row.
    extras.closeFailed = nullptr;
    // The sessions and layout are the same as in SetUp; only the callback has gone. The flag must
    // therefore be worked out again from the extras on each rebuild, and an empty callback has to
    // count as no failure.
    model.rebuild(layout, pointers(list), {}, 1000, std::nullopt, nullptr, &extras);
    EXPECT_FALSE(row("failed").closeFailed);
}

TEST_F(RowModel, TheCloseWarningShowsOnRowsThatAreNotSelected) {
    // The three counts support each other: the first shows that the warning is painted, the second
    // that selection alone removes it, and the third that an ordinary excerpt adds no orange of
    // its own.
    EXPECT_GT(orangePixels("failed", false), 20);
    EXPECT_EQ(orangePixels("failed", true), 0) << "the selected row shows its excerpt";
    EXPECT_EQ(orangePixels("resting", false), 0);
}

TEST_F(RowModel, FolderMembersNameTheirFolderWhenSortedByReadiness) {
    // Editing the layout does not touch the rows until rebuild runs. The destinations put two
    // sessions from different projects into "group/G", whose shown name comes from groupNames. The
    // failed session stays in its own project and is titled "Gamma", so naming the folder would
    // repeat the title.
    layout.sortMode = AgentSidebarSort::ready;
    layout.destinations["resting"] = "group/G";
    layout.destinations["working"] = "group/G";
    layout.groupNames["group/G"] = "Release";
    model.rebuild(layout, pointers(list), {}, 1000, std::nullopt, nullptr, &extras);
    EXPECT_EQ(row("resting").folder, QStringLiteral("Release"));
    EXPECT_EQ(row("failed").folder, std::nullopt) << "a top-level row titled as its project";
}

}  // namespace
}  // namespace quorlex::agents
