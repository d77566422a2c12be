/*
 * Draws the attempts and the delivery line of an imported task. Data runs one way:
 * effectiveReceipt picks between the entry's receipt and the thread root's, RecordedActivity::of
 * reduces it to plain rows, and display compares those with what it last drew. Because the
 * comparison is made on the reduced values, a change in the receipt that alters no shown row
 * leaves the widgets alone. The widget hides itself when there is nothing to show.
 */
#include "board/BoardRecordedActivity.hpp"

#include <QDateTime>
#include <QLocale>
#include <QVBoxLayout>

#include "board/BoardDates.hpp"
#include "board/BoardProjectWork.hpp"
#include "board/BoardViewStyle.hpp"

namespace quorlex::board {

namespace {

const std::string dot = " \u00B7 ";

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An absent label and an empty one stay distinct, and two absent ones compare equal;
// effectiveReceipt relies on this when neither record carries the id label.
std::optional<std::string> label(const std::map<std::string, std::string>& labels, const char* key) {
    const auto found = labels.find(key);
    if (found == labels.end()) return std::nullopt;
    return found->second;
}

// The abbreviated date and short time of the user's locale.
QString momentText(std::int64_t seconds) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QLocale locale;
    return abbreviatedDateTime(locale, at);
}

}  // namespace

std::optional<ImportedTaskReceipt> effectiveReceipt(const BoardEntry& entry, const BoardMessageDetail* read) {
    auto own = ImportedTaskReceipt::of(entry);
    if (!read) return own;
    const BoardMessageDetail& root = *read;
    // A root that belongs to another record must not lend its receipt, so one mismatch is enough
    // to fall back on the entry's own.
    if (root.id != entry.id || root.channel != entry.channel ||
        label(root.labels, "quor_id") != label(entry.labels, "quor_id"))
        return own;
    // The root is dressed up as a thread summary so that makeBoardEntry and
    // ImportedTaskReceipt::of read it the same way as an entry, without a second parser for
    // messages. On equal revisions the thread's receipt wins.
    BoardThreadSummary thread;
    thread.id = root.id;
    thread.channel = entry.channel;
    thread.text = root.text;
    thread.author = root.author;
    thread.labels = root.labels;
    auto threads = ImportedTaskReceipt::of(store::makeBoardEntry(nullptr, &thread, entry.project));
    if (!threads) return own;
    // Revisions compare as the importer counts them, without a sign.
    if (!own || static_cast<std::uint64_t>(threads->revision) >= static_cast<std::uint64_t>(own->revision))
        return threads;
    return own;
}

std::optional<RecordedActivity> RecordedActivity::of(const std::optional<ImportedTaskReceipt>& receipt,
                                                     const std::map<std::string, std::string>& deviceNames) {
    if (!receipt) return std::nullopt;
    // These pointers refer into the receipt's attempts and are used only within this call.
    std::vector<const ImportedTaskReceipt::Attempt*> recorded;
    for (const auto& a : receipt->attempts)
        if (a.fence >= 1 && a.stateLabel()) recorded.push_back(&a);
    RecordedActivity out;
    if (receipt->delivery) out.delivery = receipt->delivery->summary();
    if (recorded.empty() && !out.delivery) return std::nullopt;
    // Index of the oldest attempt still shown. With 7 recorded attempts it is 2, so indexes 6 down
    // to 2 make five rows; with 5 or fewer it is 0.
    const std::size_t first = recorded.size() > BoardRecordedActivity::shownAttempts
                                  ? recorded.size() - BoardRecordedActivity::shownAttempts
                                  : 0;
    // The test compares before the decrement, so the body sees i one lower and the unsigned index
    // is never used after passing zero. Walking backwards puts the receipt's last attempt first.
    for (std::size_t i = recorded.size(); i-- > first;) {
        const auto& a = *recorded[i];
        // The state label can be dereferenced here because the filter above kept only attempts
        // that have one.
        std::string title = "Attempt " + std::to_string(a.fence) + dot + *a.stateLabel();
        if (const auto host = hostName(a.node, deviceNames)) title += dot + *host;
        out.rows.push_back({std::move(title), a.date()});
    }
    return out;
}

BoardRecordedActivity::BoardRecordedActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recordedActivity"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    hide();
}

void BoardRecordedActivity::display(const BoardEntry& entry, const BoardMessageDetail* root,
                                 const std::vector<DeviceSummary>& devices) {
    auto next = RecordedActivity::of(effectiveReceipt(entry, root), boardDeviceNames(devices, {entry}));
    // drawn_ tells the first call apart from a later one with the same result: shown_ starts out
    // empty, which would otherwise equal an empty first result.
    if (drawn_ && next == shown_) return;
    drawn_ = true;
    shown_ = std::move(next);
    // Deleting the body takes its child lines and layout with it and removes it from column_. The
    // pointer is cleared at once, since the return for an empty section leaves no new body behind.
    delete body_;
    body_ = nullptr;
    setVisible(shown_.has_value());
    if (!shown_) return;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(textLine(QStringLiteral("Recorded activity"), 12, true, body_));
    for (const auto& row : shown_->rows) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        lines->addWidget(textLine(text(row.title), 12, false, body_));
        if (row.time) lines->addWidget(textLine(momentText(*row.time), 10, false, body_, true));
        column->addLayout(lines);
    }
    if (shown_->delivery) column->addWidget(textLine(text(*shown_->delivery), 12, false, body_));
    column_->addWidget(body_);
}

}  // namespace quorlex::board
