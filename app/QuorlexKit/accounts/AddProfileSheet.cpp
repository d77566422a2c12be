/*
 * Takes a new profile's provider, label, ID and optional e-mail, has the router store create it,
 * then swaps the form for the instructions to sign in to it. The create runs as a coroutine that
 * holds only guarded pointers, so the sheet may close while it is under way. Both pages keep no
 * separate view state: their signals and actions end in a refresh that sets the widgets anew from
 * the members and the store. The sign-in page looks its profile up again on each refresh, so its
 * command follows the snapshot and the connection.
 */
#include "accounts/AddProfileSheet.hpp"

#include <algorithm>
#include <chrono>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/InitialValues.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/FontSizes.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/Theme.hpp"
#include "store/StoreBanners.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::accounts {

namespace {

using namespace std::chrono_literals;

constexpr int formPadding = 18;
constexpr int signInPadding = 20;
// Applied by the sheet when it switches to the sign-in page; the page does not set its own width.
constexpr int signInWidth = 480;
constexpr int itemSpacing = 14;
constexpr auto copiedStatusDuration = 2800ms;

QString text(const std::string& s) { return QString::fromStdString(s); }

QLabel* plainLabel(const QString& content, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    // Texts from the daemon are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* caption(const QString& content, QWidget* parent) {
    auto* label = plainLabel(content, parent);
    QFont font = label->font();
    ui::setFontPixels(font, 12);
    label->setFont(font);
    // Undoes the wrapping set by plainLabel, so a field name stays on one line and the grid column
    // grows to fit it.
    label->setWordWrap(false);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFont monospaced(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Zero keeps the system font's own size, as the sign-in command does.
    if (pixels > 0) ui::setFontPixels(font, pixels);
    return font;
}

// The strings are taken by value because the caller's are gone once this suspends. The guarded
// pointers turn null when their object is destroyed, so each is tested after the wait. The store
// is used untested before it, since the coroutine starts inside the call from create, while the
// store is there.
QCoro::Task<void> runCreate(QPointer<AddProfileSheet> sheet, QPointer<store::QuorAppStore> store,
                            std::string provider, std::string id, std::string label,
                            std::optional<std::string> email) {
    auto adding = store->router().addProfile(std::move(provider), std::move(id), std::move(label),
                                    std::move(email));
    auto created = co_await std::move(adding);
    // A closed sheet does not cancel the create; the router section still follows it.
    if (created && store) store->setSelectedSection(AppSection::radozu);
    // This comes last because it moves the result away, and the section choice above still has to
    // test it.
    if (sheet) sheet->finishCreate(std::move(created));
}

}  // namespace

// "Team A" becomes "team-a". Only case and spaces change, so "R&D" becomes "r&d", which
// profileIdProblem then reports.
QString profileIdFromLabel(const QString& label) {
    return label.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// A blank ID gives no problem, so an untouched form shows no complaint; canCreate refuses it
// separately. The blank test also ensures that front() below has a character to read.
std::optional<QString> profileIdProblem(const QString& id) {
    if (id.trimmed().isEmpty()) return std::nullopt;
    // Plain ASCII ranges, where QChar::isLetter would also let "é" through. The ID is not trimmed
    // either, so a leading or trailing space fails here.
    const auto allowed = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
               c == QLatin1Char('_') || c == QLatin1Char('-');
    };
    // "work.1" fits, ".work" and "-work" do not.
    const bool fits = id.size() <= 64 && id.front() != QLatin1Char('.') &&
                      id.front() != QLatin1Char('-') && std::all_of(id.begin(), id.end(), allowed);
    if (fits) return std::nullopt;
    return QStringLiteral("A profile ID is 1 to 64 letters, digits, dots, hyphens or underscores, "
                          "and does not start with a dot or a hyphen.");
}

// ---- Sign-in instructions ------------------------------------------------------------------

ProfileSignInView::ProfileSignInView(store::QuorAppStore& store, ProfileSummary profile,
                                     QWidget* parent)
    : QWidget(parent), store_(store), profile_(std::move(profile)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(signInPadding, signInPadding, signInPadding, signInPadding);
    column->setSpacing(itemSpacing);
    title_ = plainLabel(title(), this);
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    column->addWidget(title_);
    location_ = new QWidget(this);
    auto* locationColumn = new QVBoxLayout(location_);
    locationColumn->setContentsMargins(0, 0, 0, 0);
    locationToggle_ = new QToolButton(location_);
    locationToggle_->setText(QStringLiteral("Sign-in location"));
    locationToggle_->setCheckable(true);
    locationToggle_->setArrowType(Qt::RightArrow);
    locationToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    locationToggle_->setAutoRaise(true);
    locationColumn->addWidget(locationToggle_);
    folders_ = new QComboBox(location_);
    folders_->setAccessibleName(QStringLiteral("Credential folder"));
    // Starts hidden to match the unchecked toggle. From here on only the toggle shows or hides the
    // list, while refresh shows or hides the whole location block, so an opened list stays open
    // across refreshes.
    folders_->hide();
    locationColumn->addWidget(folders_);
    connect(locationToggle_, &QToolButton::toggled, this, [this](bool open) {
        locationToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        folders_->setVisible(open);
    });
    // The activated signal comes only from the user's choice, not from changes made in code. With
    // currentIndexChanged, refilling the list in refresh would call chooseFolder, which calls
    // refresh again. The item's data holds the full path; its text may be shortened.
    connect(folders_, &QComboBox::activated, this, [this](int index) {
        chooseFolder(folders_->itemData(index).toString().toStdString());
    });
    column->addWidget(location_);
    instruction_ = plainLabel(QString(), this);
    instruction_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(instruction_);
    commandText_ = plainLabel(QString(), this);
    commandText_->setFont(monospaced(0));
    commandText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(commandText_);
    copy_ = new QPushButton(QStringLiteral("Copy Sign-In Command"), this);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            // The member is copied rather than the label's text; refresh sets both together, and
            // the button is visible only while there is a command.
            clipboard->setText(command_);
        }
        store_.banners().postStatus("Copied sign-in command", copiedStatusDuration);
    });
    column->addWidget(copy_, 0, Qt::AlignLeft);
    message_ = plainLabel(QString(), this);
    column->addWidget(message_);
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* finished = new ui::ModalActionButton(QStringLiteral("Done"), ui::ModalKey::dismiss,
                                               ui::ModalButtonRole::none, this);
    connect(finished, &QPushButton::clicked, this, &ProfileSignInView::done);
    buttons->addWidget(finished);
    column->addLayout(buttons);
    // The instructions can change while the page is open: a folder becomes free, the profile
    // changes or the connection drops.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &ProfileSignInView::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &ProfileSignInView::refresh);
    refresh();
}

QString ProfileSignInView::title() const {
    return QStringLiteral("CLI sign-in for ") + text(profile_.label);
}

QString ProfileSignInView::message() const { return message_->text(); }

// Finds the account's present entry in the snapshot, as profile_ is only the copy from creation
// time. A profile assigned elsewhere counts only if guests are expressly allowed; an absent value
// means no. The result points into the snapshot's list, so it is looked up for each refresh and
// not kept.
const ProfileSummary* ProfileSignInView::currentProfile() const {
    for (const auto& p : store_.snapshot().profiles)
        if (p.isSameAccount(profile_) &&
            (!p.assignedElsewhere || p.interactiveGuestAllowed.value_or(false)))
            return &p;
    return nullptr;
}

// The choice is kept apart from chosenFolder_, so later refreshes respect it. Until one is made,
// the default is worked out again each time and may move as folders become busy or free.
void ProfileSignInView::chooseFolder(std::string folder) {
    selectedFolder_ = std::move(folder);
    refresh();
}

void ProfileSignInView::refresh() {
    using Kind = store::ConnectionBadgeState::Kind;
    const ProfileSummary* current = currentProfile();
    const bool guest =
        current && current->assignedElsewhere && current->interactiveGuestAllowed.value_or(false);
    // The default credential folder: the work one when the personal one is busy, or when the
    // personal one is signed in and the work one is free and not.
    chosenFolder_ = selectedFolder_;
    if (current && guest) {
        // A guest uses the personal folder whatever was chosen before, and gets no folder list.
        chosenFolder_ = current->personalDir;
    } else if (current && !chosenFolder_) {
        // A busy personal folder leads to the work one without asking whether that is free. If
        // both are busy, the work folder is chosen, busy becomes true below, and the page shows
        // the "in use" sentence instead of a command.
        const bool work = current->personalBusy ||
                          (current->canUsePersonalSignIn() && current->workSignedIn == false &&
                           !current->workBusy);
        chosenFolder_ = work ? current->workDir : current->personalDir;
    }
    // A folder that is neither of the two counts as the work one.
    const bool personal = guest || !current || chosenFolder_ == current->personalDir;
    const bool busy = current && (personal ? current->personalBusy : current->workBusy);
    // With one path for both folders there is nothing to choose, so the block stays hidden.
    const bool chooses = current && !guest && current->personalDir != current->workDir;
    location_->setVisible(chooses);
    if (chooses) {
        const QString home = QDir::homePath();
        const auto shortened = [&home](const std::string& path) {
            QString shown = text(path);
            // The slash keeps the match to whole folder names: with home "/home/me",
            // "/home/me/work" becomes "~/work" while "/home/me2" stays as it is.
            if (shown.startsWith(home + QLatin1Char('/')) || shown == home)
                shown = QStringLiteral("~") + shown.mid(home.size());
            return shown;
        };
        folders_->clear();
        folders_->addItem(shortened(current->personalDir), text(current->personalDir));
        folders_->addItem(shortened(current->workDir), text(current->workDir));
        folders_->setCurrentIndex(chosenFolder_ == current->workDir ? 1 : 0);
    }
    const Kind kind = store_.connectionState().kind;
    const bool live = kind == Kind::liveSocket || kind == Kind::remoteHTTP;
    // A command needs a known profile, a live connection and a free folder, and signInCommand may
    // still return none. An empty result hides the instruction, the command and the copy button,
    // and shows the message in their place.
    const auto shown = current && live && !busy ? current->signInCommand(personal) : std::nullopt;
    command_ = shown ? text(*shown) : QString();

    QString sentence;
    // The first case that holds wins. Busy is read from the snapshot whatever the connection, so a
    // busy folder in a disconnected workspace gives the "in use" sentence, not the one about
    // reconnecting.
    if (busy)
        sentence = QStringLiteral("This credential folder is in use. Choose an available location "
                                  "or finish its active session before signing in.");
    else if (shown)
        sentence.clear();
    else if (kind == Kind::offlineDemo)
        sentence = QStringLiteral("Sign-in commands are available in a connected workspace.");
    else if (kind == Kind::disconnected || (current && current->preservedInPlace))
        sentence = QStringLiteral("Reconnect to the workspace and check this profile\u2019s "
                                  "directory in Radozu.");
    else
        sentence = QStringLiteral("Update QUOR Radozu on the connected host to get the sign-in "
                                  "command for this profile.");
    instruction_->setText(
        guest ? QStringLiteral("Run this command in a terminal on the connected host, then finish "
                               "the provider\u2019s sign-in prompts. Return here to choose the "
                               "account.")
              : QStringLiteral("Run this command in a terminal on the device that hosts this "
                               "profile. Finish the sign-in prompts, then choose Refresh on the "
                               "profile in Radozu."));
    commandText_->setText(command_);
    instruction_->setVisible(shown.has_value());
    commandText_->setVisible(shown.has_value());
    copy_->setVisible(shown.has_value());
    message_->setText(sentence);
    message_->setVisible(!shown);
}

// ---- The sheet -----------------------------------------------------------------------------

AddProfileSheet::AddProfileSheet(store::QuorAppStore& store, QWidget* parent)
    : QDialog(parent),
      store_(store),
      provider_(QString::fromUtf8(initial::AddProfileSheet{}.provider.data(),
                                  static_cast<qsizetype>(initial::AddProfileSheet{}.provider.size()))),
      pages_(new QStackedWidget(this)) {
    setWindowTitle(QStringLiteral("Add Workspace Profile"));
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages_);
    // The form must exist before the first refresh, which writes to its fields without testing
    // them.
    pages_->addWidget(buildForm());
    // The form shows the store's error banner in its own label, so it has to follow every banner
    // change.
    connect(&store_, &store::QuorAppStore::bannersChanged, this, &AddProfileSheet::refresh);
    refresh();
}

QWidget* AddProfileSheet::buildForm() {
    auto* form = new QWidget(pages_);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(formPadding, formPadding, formPadding, formPadding);
    column->setSpacing(itemSpacing);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    // Without this icon in the desktop's theme the heading is the title alone, with no empty gap
    // before it.
    if (QIcon::hasThemeIcon(QStringLiteral("contact-new"))) {
        auto* symbol = new QLabel(form);
        symbol->setPixmap(QIcon::fromTheme(QStringLiteral("contact-new")).pixmap(16, 16));
        heading->addWidget(symbol);
    }
    auto* title = plainLabel(QStringLiteral("Add Workspace Profile"), form);
    QFont titleFont = title->font();
    ui::setFontPixels(titleFont, 15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    heading->addWidget(title, 1);
    column->addLayout(heading);

    providerSelector_ = new ui::SegmentedSelector(
        QStringLiteral("Provider"),
        {{QStringLiteral("claude"), QStringLiteral("Claude Code"), std::nullopt, std::nullopt},
         {QStringLiteral("codex"), QStringLiteral("Codex"), std::nullopt, std::nullopt}},
        form);
    providerSelector_->setFillsWidth(true);
    providerSelector_->setAccessibilityStyle(ui::SelectorAccessibilityStyle::segmented);
    connect(providerSelector_, &ui::SegmentedSelector::selectionChanged, this,
            &AddProfileSheet::setProvider);
    column->addWidget(providerSelector_);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    label_ = new QLineEdit(form);
    label_->setPlaceholderText(QStringLiteral("Account name"));
    id_ = new QLineEdit(form);
    id_->setPlaceholderText(QStringLiteral("account-id"));
    id_->setFont(monospaced(12));
    email_ = new QLineEdit(form);
    email_->setPlaceholderText(QStringLiteral("name@example.com (optional)"));
    const std::pair<const char*, QLineEdit*> rows[] = {
        {"Profile Label", label_}, {"Profile ID", id_}, {"Email", email_}};
    int r = 0;
    for (const auto& [name, field] : rows) {
        grid->addWidget(caption(QString::fromUtf8(name), form), r, 0);
        grid->addWidget(field, r++, 1);
    }
    column->addLayout(grid);
    // Each change of the label writes the ID afresh, so an ID edited by hand lasts until the label
    // changes again. The new ID text in turn triggers refresh through the connection below.
    connect(label_, &QLineEdit::textChanged, this,
            [this](const QString& label) { id_->setText(profileIdFromLabel(label)); });
    // Nothing from here to the end of buildForm may change the ID's text: refresh would run at
    // once and use idProblem_, error_ and createButton_, which are only made further down.
    connect(id_, &QLineEdit::textChanged, this, &AddProfileSheet::refresh);

    idProblem_ = plainLabel(QString(), form);
    idProblem_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(idProblem_);
    error_ = plainLabel(QString(), form);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::red));
    error_->setPalette(red);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel,
                                             ui::ModalButtonRole::none, form);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    createButton_ = new ui::ModalActionButton(QStringLiteral("Create Profile"),
                                              ui::ModalKey::primary, ui::ModalButtonRole::none,
                                              form);
    // Return in a text field presses this button, and does nothing while refresh keeps it
    // disabled.
    createButton_->setDefault(true);
    connect(createButton_, &QPushButton::clicked, this, &AddProfileSheet::create);
    buttons->addWidget(createButton_);
    column->addLayout(buttons);
    return form;
}

void AddProfileSheet::setProvider(const QString& provider) {
    provider_ = provider;
    refresh();
}

// Decides both whether the button is enabled and whether create goes ahead. The blank test is
// needed because profileIdProblem accepts a blank ID. The label is not checked, so it may be
// empty.
bool AddProfileSheet::canCreate() const {
    return !creating_ && !id_->text().trimmed().isEmpty() && !profileIdProblem(id_->text());
}

void AddProfileSheet::create() {
    if (!canCreate()) return;
    // Set before the coroutine starts, because its first part runs inside the call below. If the
    // create finished without suspending, finishCreate would already have cleared the flag, and
    // setting it afterwards would leave the button disabled for good.
    creating_ = true;
    refresh();
    // Sent as typed; an empty e-mail is left out.
    const QString email = email_->text();
    runCreate(QPointer<AddProfileSheet>(this), QPointer<store::QuorAppStore>(&store_),
              provider_.toStdString(), id_->text().toStdString(), label_->text().toStdString(),
              email.isEmpty() ? std::nullopt : std::optional<std::string>(email.toStdString()));
}

// An empty result means the create failed: the form stays with what was typed, and the button is
// enabled again for another try. On success the form remains in the stack behind the new page, so
// refresh can still write to its fields.
void AddProfileSheet::finishCreate(std::optional<ProfileSummary> created) {
    creating_ = false;
    if (created) {
        created_ = std::move(created);
        signIn_ = new ProfileSignInView(store_, *created_, pages_);
        // Done on the sign-in page ends the dialog as accepted, whereas Cancel on the form rejects
        // it.
        connect(signIn_, &ProfileSignInView::done, this, &QDialog::accept);
        pages_->addWidget(signIn_);
        pages_->setCurrentWidget(signIn_);
        setFixedWidth(signInWidth);
    }
    refresh();
}

// Sets every changing part of the form from provider_, the ID field, creating_ and the store's
// banner, so it can run at any time and in any order with the others. A changed member shows only
// after a call to this.
void AddProfileSheet::refresh() {
    providerSelector_->setSelection(provider_);
    const auto problem = profileIdProblem(id_->text());
    idProblem_->setText(problem.value_or(QString()));
    idProblem_->setVisible(problem.has_value());
    // The banner belongs to the whole store, so an error that was already standing when the sheet
    // opened appears here too.
    const auto& banner = store_.banners().errorBannerMessage();
    error_->setText(banner ? text(*banner) : QString());
    error_->setVisible(banner.has_value());
    createButton_->setEnabled(canCreate());
}

}  // namespace quorlex::accounts
