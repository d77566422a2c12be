// One structured turn of a session as a small card: who spoke, its number and age, the summary
// and, when present, its detail and diff. Display only; its texts can be selected and copied.
#pragma once

#include <QFrame>
#include <QUrl>

#include "model/TurnItem.hpp"
#include "ui/Colors.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quorlex::agents {

struct TurnRoleLook {
    QString symbol;
    ui::ThemeColor accent;
    // None: the system's control background.
    std::optional<ui::ThemeColor> background;
};

// Chosen on the lower-cased role; anything else is the agent's own turn.
TurnRoleLook turnRoleLook(const std::string& role);

class TurnCard : public QFrame {
    Q_OBJECT
  public:
    // `now` in seconds since 1970 dates the age.
    TurnCard(TurnItem turn, std::int64_t now, QWidget* parent = nullptr);

    // Characters of the summary shown before "…" and a button that shows the rest.
    static constexpr qsizetype summaryShown = 4'000;

    const TurnItem& turn() const { return turn_; }
    QLabel& roleLabel() { return *role_; }
    QLabel& ageLabel() { return *age_; }
    QLabel& summaryLabel() { return *summary_; }
    QLabel* detailLabel() const { return detail_; }
    QPlainTextEdit* diffView() const { return diff_; }
    // Only on a clipped summary.
    QPushButton* showWholeButton() const { return showWhole_; }

  signals:
    // A web address clicked in the summary or the detail.
    void linkActivated(const QUrl& url);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TurnItem turn_;
    TurnRoleLook look_;
    QLabel* role_;
    QLabel* age_;
    QLabel* summary_;
    QLabel* detail_ = nullptr;
    QPlainTextEdit* diff_ = nullptr;
    QPushButton* showWhole_ = nullptr;
};

}  // namespace quorlex::agents
