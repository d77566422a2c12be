// "Automatic routing": which accounts of the router on this machine take part in its rotation.
// Everything shown is computed afresh from the store's connection and snapshot; a switch or
// "Include all eligible accounts" goes through the store's enrolment, one change at a time,
// and the router's reply comes back through the snapshot. The sheet keeps only whether a
// change is under way and the text of the last failed one.
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/ProfileSummary.hpp"
#include "model/StateSnapshot.hpp"
#include "store/WorkspaceConnection.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::accounts {

struct AutomaticAccountRow {
    std::string key;
    std::string title;
    std::string subtitle;
    // "Waiting for slot", "Needs sign-in", "Paused" or empty.
    std::string caption;
    bool on = false;
    ProfileSummary profile;
};

// What the sheet shows for a connection and snapshot at `now` (whole seconds).
struct AutomaticAccountsContent {
    static constexpr int rowHeight = 46;
    static constexpr int listHeightCap = 196;

    // The one sentence shown in place of the accounts; empty when they are shown.
    std::string sentence;
    std::string countLine;
    std::string description;
    bool exclusions = false;
    bool showsIncludeAll = false;
    std::vector<AutomaticAccountRow> rows;

    static AutomaticAccountsContent of(const store::ConnectionBadgeState& connection,
                                       const StateSnapshot& snapshot, std::int64_t now);
    int listHeight() const;
};

class AutomaticAccountsSheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 510;

    explicit AutomaticAccountsSheet(store::QuorAppStore& store, QWidget* parent = nullptr);

    const AutomaticAccountsContent& content() const { return content_; }
    bool isChanging() const { return changing_; }
    const std::optional<std::string>& issue() const { return issue_; }
    // The shown controls, for tests and keyboard focus.
    QLabel* sentenceLabel() const { return sentence_; }
    QLabel* issueLabel() const { return issueLabel_; }
    QPushButton* includeAllButton() const { return includeAll_; }
    QScrollArea* list() const { return list_; }
    const std::vector<QCheckBox*>& switches() const { return switches_; }
    // Tests pin the clock (whole seconds since 1970).
    void setClock(std::function<std::int64_t()> clock);

    QCoro::Task<void> turnSwitch(ProfileSummary profile, bool on);
    QCoro::Task<void> includeAll();

  private:
    void render();
    QWidget* accountsSection();
    QWidget* row(const AutomaticAccountRow& row);

    store::QuorAppStore& store_;
    std::function<std::int64_t()> clock_;
    AutomaticAccountsContent content_;
    bool changing_ = false;
    std::optional<std::string> issue_;

    QVBoxLayout* sectionSlot_ = nullptr;
    QPointer<QWidget> section_;
    QLabel* sentence_ = nullptr;
    QLabel* issueLabel_ = nullptr;
    QPushButton* includeAll_ = nullptr;
    QScrollArea* list_ = nullptr;
    std::vector<QCheckBox*> switches_;
};

}  // namespace quorlex::accounts
