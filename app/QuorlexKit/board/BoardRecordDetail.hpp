// The record pane beside the archive grid (or in its place when the window is narrow): a
// header with the record's kind and the close button, then the title, the field rows with the
// measured figures, dependencies, the message and its comments, the thread's loading state
// and the "Open PR" and "Copy record ID" buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "board/BoardRecordFields.hpp"
#include "model/BoardMethods.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/board/BoardCatalog.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::board {

class BoardTaskActivityView;

// A pull request address "Open PR" opens: absolute, its scheme http or https in any case.
bool isPullRequestLink(const std::optional<std::string>& address);
// The live session working on an open task of the connected board, as the sidebar would
// select it, or none.
std::optional<SessionSnapshot> agentSession(const store::BoardStore& board, const store::BoardEntry& entry);

class BoardRecordDetail : public QWidget {
    Q_OBJECT
  public:
    static constexpr int paneWidth = 320;

    explicit BoardRecordDetail(store::BoardStore& board, QWidget* parent = nullptr);
    void setCompact(bool compact);
    // Shows the store's selected record as it stands.
    void refresh();
    // Gives the keyboard to the close (or back) control.
    void focusBack();
    QToolButton& closeButton() const { return *close_; }
    // The pull request address shown by "Open PR", if any; for tests.
    QString pullRequest() const { return pullRequest_; }

  signals:
    void closeRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void copyRecordID();
    QWidget* body();
    // The thread's part of the body: its message and comments, or its loading or error state.
    QWidget* threadPart(QWidget* parent);
    QWidget* taskActivity(const store::BoardEntry& entry, QWidget* page);
    QWidget* statusValue(QLabel* value, QWidget* page);
    // A folded group named `name` under a toggle titled `title`.
    QWidget* disclosure(const QString& title, const QString& name, QWidget* parent,
                        const std::function<QWidget*(QWidget*)>& content);
    void taskExtras(const store::BoardEntry& entry, const BoardTaskView& task, QVBoxLayout* column, QWidget* page);
    void showAgentSession(const store::BoardEntry& entry, const store::BoardInsightScope& scope,
                          const store::BrowserSessionIdentity& identity);
    QWidget* fieldGrid(const store::BoardEntry& entry, const std::vector<FieldRow>& fields, QWidget* page);

    // What the body was built from: the record's part is built again only when the record or
    // its figures changed, the thread's part only when the thread's reading changed (a thread
    // read arriving for the open record replaces its comments, not the pane).
    struct Shown {
        std::string id;
        std::uint64_t catalogRevision = 0, metricsRevision = 0;
        // The record as shown: its observed task state laid over it.
        std::optional<store::BoardEntry> displayed;
        bool operator==(const Shown&) const = default;
    };
    struct ShownThread {
        std::optional<BoardThreadReadResult> thread;
        std::optional<std::string> error;
        bool operator==(const ShownThread&) const = default;
    };

    store::BoardStore& board_;
    std::optional<Shown> shown_;
    std::optional<ShownThread> shownThread_;
    QPointer<QWidget> threadPart_;
    QPointer<BoardTaskActivityView> activity_;
    QLabel* heading_;
    QToolButton* close_;
    QScrollArea* scroll_;
    QString recordID_;
    QString pullRequest_;
    QPointer<QWidget> links_;
    // The field rows of the last few shapes: a record with the same rows takes them over with
    // its own values, as building their selectable labels anew costs most of an opening. The
    // ones not shown wait on a shelf outside the pane, where no search of the pane finds them.
    struct FieldGrid {
        QPointer<QWidget> holder;
        std::vector<std::pair<std::string, FieldRow::Mark>> shape;
        std::vector<QLabel*> values;
        QLabel* dot = nullptr;
        int valueWidth = 0;
        // The colours last given to the channel's value and the status dot.
        QColor channel;
        QString status;
    };
    std::vector<FieldGrid> grids_;
    std::unique_ptr<QWidget> shelf_;
    // The groups unfolded on the open record.
    std::set<QString> disclosed_;
    bool compact_ = false, compactSet_ = false;
};

}  // namespace quorlex::board
