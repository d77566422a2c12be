// The composer's model choice: a pill-shaped menu button offering automatic selection (the
// router picks the model on the destination when work starts) or one pinned tier.
//
// The owner keeps the selection: setSelection() shows it without signalling; a menu choice
// emits selectionChanged (the new value) and then resolvedTierChanged, also when the choice
// equals the current selection.
#pragma once

#include <QAbstractButton>
#include <QList>

#include "model/ComposerModelSelection.hpp"
#include "model/Enumerations.hpp"
#include "ui/Colors.hpp"

class QMenu;

namespace quorlex::ui {

class ComposerModelPickerPill : public QAbstractButton {
    Q_OBJECT
  public:
    struct MenuEntry {
        QString label;
        bool checked = false;
        bool separatorBefore = false;
        ComposerModelSelection choice;
        ModelTier tier = ModelTier::opus;
    };

    explicit ComposerModelPickerPill(QWidget* parent = nullptr);

    void setSelection(const ComposerModelSelection& selection);
    ComposerModelSelection selection() const { return selection_; }
    void setAutomaticTiers(ModelTier bestDefault, ModelTier bestFrontier);
    void setPreferFrontierAuto(bool prefer);
    void setShowsAutomaticRecommendation(bool shows);

    ModelTier resolvedTier() const;
    ThemeColor tint() const;
    QString nameText() const;
    // The small text after the name: the tier in a capsule, the model id, or nothing.
    QString detailText() const;
    QString hintText() const;

    QList<MenuEntry> menuEntries() const;
    void choose(const MenuEntry& entry);
    // The menu as it is shown (rebuilt from the current state every time it opens).
    QMenu* menu();

    QSize sizeHint() const override;

  signals:
    void selectionChanged(const quorlex::ComposerModelSelection& selection);
    void resolvedTierChanged(quorlex::ModelTier tier);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Geometry;
    Geometry layoutPill() const;
    void refresh();
    void showMenu();
    void rebuildMenu();
    ComposerModelSelection automaticChoice() const;

    ComposerModelSelection selection_ = ComposerModelSelection::bestAvailableDefault();
    ModelTier bestDefault_ = ModelTier::sonnet;
    ModelTier bestFrontier_ = ModelTier::opus;
    bool preferFrontierAuto_ = false;
    bool showsRecommendation_ = true;
    QMenu* menu_ = nullptr;
};

}  // namespace quorlex::ui
