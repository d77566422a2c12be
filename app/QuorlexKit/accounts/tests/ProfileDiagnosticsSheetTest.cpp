// The profile diagnostics sheet: its report from a diagnostics fixture, the minute refresh, the
// build text and the copy button.
#include <memory>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "accounts/ProfileDiagnosticsSheet.hpp"
#include "accounts/tests/ProfileViewsTestSupport.hpp"

namespace quorlex::accounts {
namespace {

constexpr std::int64_t T = 1'800'000'000;  // 2027-01-15T08:00:00Z

// A Codex profile held by another device that reports no reading: a lasting failure.
ProfileSummary heldElsewhere(const std::string& id) {
    ProfileSummary p;
    p.provider = "codex";
    p.id = id;
    p.assignedElsewhere = "other-host";
    return p;
}

class DiagnosticsSheet : public ::testing::Test {
  protected:
    // The sheet reads the diagnostics and the time through callbacks, so a test can change either
    // member after opening and see it at the next refresh. Both callbacks refer to the fixture,
    // which therefore has to outlive the sheet; the tests hold the sheet in a local variable for
    // that.
    std::unique_ptr<ProfileDiagnosticsSheet> open() {
        return std::make_unique<ProfileDiagnosticsSheet>(
            [this]() -> const store::ProfileDiagnostics& { return diagnostics; },
            [this] { return now; });
    }
    store::ProfileDiagnostics diagnostics;
    std::int64_t now = T;
};

TEST_F(DiagnosticsSheet, WithoutLastingFailuresTheReportSaysSoInFourLines) {
    auto sheetOwner = open();
    auto& sheet = *sheetOwner;
    // The four lines are the title, the build, the time of the report in UTC and the finding. The
    // build line needs the application's version and build property to be unset.
    EXPECT_EQ(sheet.reportText(),
              "QUOR profile diagnostics\nQUOR development (local)\n2027-01-15T08:00:00Z\n"
              "No persistent profile-reading issues.");
    EXPECT_EQ(sheet.findChild<QPlainTextEdit*>()->toPlainText(), sheet.reportText());
    EXPECT_EQ(sheet.copyButton()->text(), "Copy report");
}

TEST_F(DiagnosticsSheet, ListsLastingFailuresAndAdvancesEveryMinute) {
    // The failures are first seen at T and the sheet opens 1800 seconds later, hence "tracked for
    // 30m". Two profiles give two identical lines, as neither the id nor the other device is
    // written out.
    diagnostics.update({heldElsewhere("b"), heldElsewhere("a")}, T);
    now = T + 1800;
    auto sheetOwner = open();
    auto& sheet = *sheetOwner;
    const QString header = "QUOR profile diagnostics\nQUOR development (local)\n";
    EXPECT_EQ(sheet.reportText(),
              header + "2027-01-15T08:30:00Z\n"
                       "codex \u00b7 home device reading unavailable \u00b7 0 observed attempts "
                       "\u00b7 tracked for 30m\n"
                       "codex \u00b7 home device reading unavailable \u00b7 0 observed attempts "
                       "\u00b7 tracked for 30m");
    // The report names no account.
    EXPECT_FALSE(sheet.reportText().contains("other-host"));
    ASSERT_TRUE(sheet.refreshTimer()->isActive());
    EXPECT_EQ(sheet.refreshTimer()->interval(), 60'000);
    now += 60;
    // Called by hand in place of a minute's wait; the timer's state and interval are checked just
    // above. 1860 seconds after T the text says 31m.
    sheet.refresh();
    EXPECT_TRUE(sheet.reportText().contains("2027-01-15T08:31:00Z"));
    EXPECT_TRUE(sheet.reportText().endsWith("tracked for 31m"));
    EXPECT_EQ(sheet.findChild<QPlainTextEdit*>()->toPlainText(), sheet.reportText());
}

TEST_F(DiagnosticsSheet, CopiesTheReportAsShownAndSaysWhetherItCould) {
    auto sheetOwner = open();
    auto& sheet = *sheetOwner;
    std::vector<QString> written;
    bool succeeds = true;
    // Stands in for the clipboard: it keeps what it is given, and its result decides what the
    // button says next.
    sheet.setCopier([&](const QString& text) {
        written.push_back(text);
        return succeeds;
    });
    sheet.copyButton()->click();
    EXPECT_EQ(sheet.copyButton()->text(), "Copied");
    now += 60;
    sheet.refresh();
    // Still "Copied" after a refresh; a second copy takes the refreshed report.
    EXPECT_EQ(sheet.copyButton()->text(), "Copied");
    sheet.copyButton()->click();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].contains("08:00:00Z"));
    EXPECT_TRUE(written[1].contains("08:01:00Z"));
    succeeds = false;
    // A failed copy also takes back the "Copied" of the one before it.
    sheet.copyButton()->click();
    EXPECT_FALSE(sheet.copied());
    EXPECT_EQ(sheet.copyButton()->text(), "Copy report");
}

TEST(DiagnosticsBuildText, ReadsTheApplicationsVersionAndBuild) {
    // Holds as long as no version or build has been set on the application object, which the tests
    // of this executable share. The last two lines of the test put that state back, and the checks
    // between are EXPECTs, so a failing one does not skip them.
    EXPECT_EQ(diagnosticsBuildText(), "development (local)");
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.0"));
    QCoreApplication::instance()->setProperty("buildVersion", QStringLiteral("812"));
    EXPECT_EQ(diagnosticsBuildText(), "1.4.0 (812)");
    // Only a text counts as a build.
    QCoreApplication::instance()->setProperty("buildVersion", 812);
    EXPECT_EQ(diagnosticsBuildText(), "1.4.0 (local)");
    QCoreApplication::setApplicationVersion(QString());
    QCoreApplication::instance()->setProperty("buildVersion", QVariant());
}

}  // namespace
}  // namespace quorlex::accounts
