// The composer's reasoning effort: four small segments (Low, Med, High, Max) and a chip with
// the exact flag the agent's command line receives. When the routing policy demands maximum
// effort it is only a locked "Max effort" chip and neither reads nor changes the level.
//
// setEffort() shows the owner's level without signalling; pressing a segment emits
// effortChanged, also for the level already shown.
#pragma once

#include <array>
#include <optional>

#include <QWidget>

#include "model/Enumerations.hpp"
#include "ui/Colors.hpp"

class QAbstractButton;

namespace quorlex::ui {

class MonoChip;

class ComposerEffortControl : public QWidget {
    Q_OBJECT
  public:
    explicit ComposerEffortControl(QWidget* parent = nullptr);

    void setEffort(EffortLevel level);
    EffortLevel effort() const { return effort_; }
    void setActiveTier(std::optional<ModelTier> tier);
    void setMaxOnly(bool maxOnly);
    bool maxOnly() const { return maxOnly_; }
    void setCompact(bool compact);

    std::optional<QString> flagText() const;
    ThemeColor tint() const;
    QString hintText() const;

    // The segment of a level (absent while locked), the flag chip and the locked chip.
    QAbstractButton* segment(EffortLevel level) const;
    MonoChip* flagChip() const { return flagChip_; }
    MonoChip* lockedChip() const { return lockedChip_; }

    static QString lockedHint();

  signals:
    void effortChanged(quorlex::EffortLevel level);

  private:
    void refresh();
    void pick(EffortLevel level);

    EffortLevel effort_ = EffortLevel::max;
    std::optional<ModelTier> activeTier_;
    bool maxOnly_ = false;
    bool compact_ = false;
    QWidget* segments_;
    std::array<QAbstractButton*, 4> buttons_{};
    MonoChip* flagChip_;
    MonoChip* lockedChip_;
};

}  // namespace quorlex::ui
