// The header's strip of usage meters, one chip per account: a pill in the account's colour that
// fills from the bottom with the capacity left, the provider's mark and the percentage. Up to
// eight chips stand inline and the rest go into a menu; the compact form is one menu of all.
// Choosing a meter asks the store to show that profile in the router section.
#pragma once

#include <vector>

#include <QAbstractButton>
#include <QToolButton>
#include <QWidget>

#include "store/router/ProfileReadings.hpp"

class QHBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::accounts {

// "Claude Code", "Codex", else the provider word capitalised word by word.
QString providerDisplayName(const std::string& provider);
// Provider display name, name and, when it differs from the name, the e-mail, joined by ", ".
QString identityAccessibilityLabel(const store::ProfileIdentity& identity);
// The account's colour: a hue per slot, each further round of twelve shifted by the golden
// ratio; paler and brighter in the dark appearance.
QColor profileColor(int colorSlot, bool dark);
// The share of the chip's height that is filled, in [0, 1]: the allowance left and every full
// reset in reserve, over all of them untouched.
double capacityFillFraction(const store::ProfileCapacity& capacity);
// "Claude Code · Work   62.5%".
QString meterMenuTitle(const store::ProfileMeterEntry& entry);

class ProfileCapacityChip : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ProfileCapacityChip(store::ProfileMeterEntry entry, QWidget* parent = nullptr);

    const store::ProfileMeterEntry& entry() const { return entry_; }
    QString percentText() const;
    bool showsScopedResets() const { return entry_.capacity.scopedResets > 0; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int chipHeight = 23;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    store::ProfileMeterEntry entry_;
};

// A meter menu: a gauge and the count ("+N" for the overflow, "N" for the compact form).
class ProfileMeterMenu : public QToolButton {
    Q_OBJECT
  public:
    ProfileMeterMenu(std::vector<store::ProfileMeterEntry> entries, bool overflow,
                     QWidget* parent = nullptr);

    QString countText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void chosen(const store::ProfileMeterEntry& entry);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<store::ProfileMeterEntry> entries_;
    bool overflow_;
};

class ProfileCapacityBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t inlineLimit = 8;

    explicit ProfileCapacityBar(store::QuorAppStore& store, QWidget* parent = nullptr);
    // A bar that follows the store's meters and hides while there are none.
    static ProfileCapacityBar* followingStore(store::QuorAppStore& store, QWidget* parent);

    // An equal list (and form) leaves the bar as it is.
    void setEntries(std::vector<store::ProfileMeterEntry> entries);
    void setCompact(bool compact);
    const std::vector<store::ProfileMeterEntry>& entries() const { return entries_; }
    bool isCompact() const { return compact_; }
    QList<ProfileCapacityChip*> chips() const;
    ProfileMeterMenu* menu() const;

    // Shows the meter's profile in the router section.
    void select(const store::ProfileMeterEntry& entry);

  private:
    void rebuild();

    store::QuorAppStore& store_;
    std::vector<store::ProfileMeterEntry> entries_;
    bool compact_ = false;
    bool built_ = false;
    QHBoxLayout* row_;
};

}  // namespace quorlex::accounts
