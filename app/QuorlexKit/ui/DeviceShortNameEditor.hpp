// Renames a device inline. At rest it is the device badge with a pencil; clicked, it becomes a
// small field with Save and Cancel and a caption line. A draft must be exactly four of A–Z and
// 0–9 before it is handed to the caller's save operation; a failed save shows the operation's
// sentence and keeps the draft for correction. Nothing filters what the user types.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorlex::ui {

class DeviceBadge;

class DeviceShortNameEditor : public QWidget {
    Q_OBJECT
  public:
    // Completes with nothing when the name was stored, else with the failure's sentence.
    using SaveOperation = std::function<QCoro::Task<std::optional<QString>>(QString name)>;

    DeviceShortNameEditor(const QString& name, const QString& device, const QString& scope,
                          SaveOperation save, QWidget* parent = nullptr);

    // The caller's current name (shown at rest, copied into the draft when editing starts).
    void setName(const QString& name);

    bool isEditing() const { return editing_; }
    bool isSaving() const { return saving_; }
    std::optional<QString> error() const { return error_; }
    QString captionText() const;
    QString restHint() const;

    void startEditing();
    void save();
    void cancel();

    QAbstractButton* badgeButton() const { return badgeButton_; }
    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* caption() const { return caption_; }

    static bool isValidShortName(const QString& draft);
    static QString invalidNameSentence();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCoro::Task<> runSave(QString name);
    void focusFieldLater();
    void refresh();

    QString name_;
    QString device_;
    QString scope_;
    SaveOperation saveOperation_;
    bool editing_ = false;
    bool saving_ = false;
    std::optional<QString> error_;
    std::uint64_t generation_ = 0;

    QWidget* rest_;
    QAbstractButton* badgeButton_;
    QWidget* editor_;
    QLineEdit* field_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
    QLabel* caption_;
};

}  // namespace quorlex::ui
