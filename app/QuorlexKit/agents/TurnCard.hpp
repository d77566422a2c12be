// One structured turn of a session as a small card: who spoke, its number and age, the summary
// and, when present, its detail and diff. Display only; its texts can be selected and copied.
#pragma once

#include <QFrame>
#include <QUrl>

#include <functional>

#include "model/TurnItem.hpp"
#include "ui/Colors.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace quorlex::agents {

struct TurnRoleLook {
    QString symbol;
    ui::ThemeColor accent;
    // None: the system's control background.
    std::optional<ui::ThemeColor> background;
};

// The first `shown` characters of `whole` and "…", never splitting a character; a text that
// fits is as it is.
QString textStart(const QString& whole, qsizetype shown);

// Chosen on the lower-cased role; anything else is the agent's own turn.
TurnRoleLook turnRoleLook(const std::string& role);

class TurnCard : public QFrame {
    Q_OBJECT
  public:
    // `now` in seconds since 1970 dates the age.
    TurnCard(TurnItem turn, std::int64_t now, QWidget* parent = nullptr);

    // Characters of the summary, the detail or the diff shown before "…" and a button that
    // shows the rest.
    static constexpr qsizetype shownCharacters = 4'000;

    // Dates the age again against `now`, for a card kept while the list around it changes.
    void setNow(std::int64_t now);

    const TurnItem& turn() const { return turn_; }
    QLabel& roleLabel() { return *role_; }
    QLabel& ageLabel() { return *age_; }
    QLabel& summaryLabel() { return *summary_; }
    QLabel* detailLabel() const { return detail_; }
    QPlainTextEdit* diffView() const { return diff_; }
    // Only on a clipped summary, detail or diff.
    QPushButton* showWholeButton() const { return showWhole_; }
    QPushButton* showWholeDetailButton() const { return showWholeDetail_; }
    QPushButton* showWholeDiffButton() const { return showWholeDiff_; }

  signals:
    // A web address clicked in the summary or the detail.
    void linkActivated(const QUrl& url);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // None when the whole text is shown already.
    QPushButton* addShowWholeButton(const QString& whole, QVBoxLayout& column,
                                 std::function<void()> showWhole);

    TurnItem turn_;
    TurnRoleLook look_;
    QLabel* role_;
    QLabel* age_;
    QLabel* summary_;
    QLabel* detail_ = nullptr;
    QPlainTextEdit* diff_ = nullptr;
    QPushButton* showWhole_ = nullptr;
    QPushButton* showWholeDetail_ = nullptr;
    QPushButton* showWholeDiff_ = nullptr;
};

}  // namespace quorlex::agents
