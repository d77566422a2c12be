// What a task's import receipt records, under its agent updates: the last five attempts,
// newest first, each with its state, the machine that ran it and its time, and the delivery's
// review verdict and checks. The receipt is the entry's own, or the one on the root of the
// task's thread when the record pane has read it and it is at least as recent. Absent when the
// receipt has nothing to show.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "board/ImportedTaskReceipt.hpp"
#include "model/BoardMethods.hpp"
#include "model/DeviceSummary.hpp"

class QVBoxLayout;

namespace quorlex::board {

// The entry's receipt, or the thread root's when the root is the same record (id, channel
// and "quor_id") and its receipt is at least as recent.
std::optional<ImportedTaskReceipt> effectiveReceipt(const BoardEntry& entry, const BoardMessageDetail* root);

struct RecordedActivity {
    struct Row {
        std::string title;                 // "Attempt 3 · Completed · studio"
        std::optional<std::int64_t> time;  // seconds since 1970
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> rows;  // newest first, at most five
    std::optional<std::string> delivery;
    bool operator==(const RecordedActivity&) const = default;

    // None when the receipt holds no labelled attempt and no delivery line.
    static std::optional<RecordedActivity> of(const std::optional<ImportedTaskReceipt>& receipt,
                                              const std::map<std::string, std::string>& deviceNames);
};

class BoardRecordedActivity : public QWidget {
    Q_OBJECT
  public:
    static constexpr int shownAttempts = 5;

    explicit BoardRecordedActivity(QWidget* parent = nullptr);
    // Draws the section for the entry, the root of the thread read for it (if any) and the
    // daemon's devices.
    void display(const BoardEntry& entry, const BoardMessageDetail* root, const std::vector<DeviceSummary>& devices);
    const std::optional<RecordedActivity>& shown() const { return shown_; }

  private:
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
    std::optional<RecordedActivity> shown_;
    bool drawn_ = false;
};

}  // namespace quorlex::board
