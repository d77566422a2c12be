// The sheet that creates a provider account profile in the connected router: provider, label,
// id (derived from the label as it is typed) and an optional e-mail. Once the router has made
// the profile, the sheet turns in place into the profile's sign-in instructions. A failed create
// keeps every field and shows the store's error line.
#pragma once

#include <optional>
#include <string>

#include <QDialog>

#include "model/ProfileSummary.hpp"

class QComboBox;
class QLabel;
class QToolButton;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace quorlex::ui {
class ModalActionButton;
class SegmentedSelector;
}  // namespace quorlex::ui

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::accounts {

// The id a label gives: lower-cased, every space a hyphen, nothing else changed.
QString profileIdFromLabel(const QString& label);
// Why the router would refuse the id, or none: ids become folder names, so 1 to 64 letters,
// digits, '.', '_' or '-', not led by '.' or '-'. A blank id is not an error, only not ready.
std::optional<QString> profileIdProblem(const QString& id);

// How to sign a profile in from a terminal: the command for its credential folder, or the one
// sentence that says why none can be given. Sends nothing to the daemon.
class ProfileSignInView : public QWidget {
    Q_OBJECT
  public:
    ProfileSignInView(store::QuorAppStore& store, ProfileSummary profile,
                      QWidget* parent = nullptr);

    QString title() const;
    // The command shown, or empty when a sentence stands in its place.
    QString command() const { return command_; }
    QString message() const;
    void refresh();
    // The credential folder the user picked; the chooser offers the personal then the work one.
    void chooseFolder(std::string folder);
    const std::optional<std::string>& chosenFolder() const { return chosenFolder_; }
    QComboBox* folderChooser() const { return folders_; }
    QWidget* locationChooser() const { return location_; }

  signals:
    void done();

  private:
    const ProfileSummary* currentProfile() const;

    store::QuorAppStore& store_;
    ProfileSummary profile_;
    QString command_;
    std::optional<std::string> selectedFolder_;
    std::optional<std::string> chosenFolder_;
    QLabel* title_;
    QWidget* location_;
    QToolButton* locationToggle_;
    QComboBox* folders_;
    QLabel* instruction_;
    QLabel* commandText_;
    QPushButton* copy_;
    QLabel* message_;
};

class AddProfileSheet : public QDialog {
    Q_OBJECT
  public:
    explicit AddProfileSheet(store::QuorAppStore& store, QWidget* parent = nullptr);

    QString provider() const { return provider_; }
    void setProvider(const QString& provider);
    bool isCreating() const { return creating_; }
    bool canCreate() const;
    const std::optional<ProfileSummary>& createdProfile() const { return created_; }
    // Sends the create with the fields as they are now; its answer comes to finishCreate().
    void create();
    void finishCreate(std::optional<ProfileSummary> created);

    ui::SegmentedSelector* providerSelector() const { return providerSelector_; }
    QLineEdit* labelField() const { return label_; }
    QLineEdit* idField() const { return id_; }
    QLineEdit* emailField() const { return email_; }
    QLabel* idProblemLine() const { return idProblem_; }
    QLabel* errorLine() const { return error_; }
    ui::ModalActionButton* createButton() const { return createButton_; }
    ProfileSignInView* signInView() const { return signIn_; }

    static constexpr int width = 500;

  private:
    QWidget* buildForm();
    void refresh();

    store::QuorAppStore& store_;
    QString provider_;
    bool creating_ = false;
    std::optional<ProfileSummary> created_;
    QStackedWidget* pages_;
    ui::SegmentedSelector* providerSelector_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLineEdit* id_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLabel* idProblem_ = nullptr;
    QLabel* error_ = nullptr;
    ui::ModalActionButton* createButton_ = nullptr;
    ProfileSignInView* signIn_ = nullptr;
};

}  // namespace quorlex::accounts
