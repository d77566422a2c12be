/*
 * Builds a fixed-width dialog of three cards and runs their buttons. The install and skill-copy
 * actions ask the places provider for fresh places, hand them to an installer function and end in
 * one shared feedback row, green for success and red for an installer's error. The link status is
 * separate state: refreshStatus() stores it and drives the Linked chip and the helper line, so
 * both widgets must be built before its first call at the end of the constructor. The
 * documentation buttons build their address from the settings.
 */
#include "shell/AgentSetupSheet.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "client/DaemonDiscovery.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/MonoChip.hpp"
#include "ui/QuorMark.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

namespace {

// The width between the two 18-pixel side margins: the dialog is fixed at 580 + 36 = 616, so a
// changed margin needs the 36 changed too.
constexpr int contentWidth = 580;

QLabel* secondaryText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    ui::setFontPixels(font, 11.5);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Strict parsing and the https test decide whether a page opens: a stored site without a scheme,
// with http or with malformed characters makes the click do nothing, and no message is shown.
void openDocumentation(const QString& path) {
    const QString site = AgentSetupSheet::documentationSite();
    const QUrl url(site + path, QUrl::StrictMode);
    if (site.isEmpty() || !url.isValid() || url.scheme() != QStringLiteral("https")) return;
    QDesktopServices::openUrl(url);
}

}  // namespace

AgentSetupSheet::PlacesProvider AgentSetupSheet::defaultPlaces() {
    return [] {
        return InstallerPlaces::forApp(client::processEnvironment(), client::ownExecutableFolder());
    };
}

// Trimming makes a value of blanks count as not set, which hides both documentation buttons. A
// default QSettings reads the store of the running application's own organization and name.
QString AgentSetupSheet::documentationSite() {
    return QSettings().value(QStringLiteral("documentationSite")).toString().trimmed();
}

// The constructor pairs these with its row titles by index, so a line added, removed or moved here
// needs the same change in `titlesOfRows`; a line without a title would index past that list's
// end.
QStringList AgentSetupSheet::commandLines() {
    return {QStringLiteral("cmake --install build/run --prefix ~/.local"),
            QStringLiteral("npx skills@1.0.0 add quor/skills --skill quor")};
}

// `model` is kept as a reference and must outlive the sheet; it is asked to look for the client
// again after a link. The provider is stored rather than its result, so each later action sees the
// places as they are then.
AgentSetupSheet::AgentSetupSheet(WorkspaceShellModel& model, PlacesProvider places, QWidget* parent)
    : QDialog(parent), model_(model), places_(std::move(places)) {
    setWindowTitle(QStringLiteral("Use QUOR with Coding Agents"));
    setFixedWidth(contentWidth + 36);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ui::QuorMarkIcon(20, ui::ThemeColor::named(ui::SystemColor::primary), this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Use QUOR with Coding Agents"), this);
    QFont titleFont = title->font();
    ui::setFontPixels(titleFont, 16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(secondaryText(
        QStringLiteral("Connect Claude Code, Codex, and terminal workflows to QUOR and quor-radozu."), this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // Hidden until the first showFeedback(); no method hides it again, so the last message stays
    // while the sheet lives.
    feedbackRow_ = new QWidget(this);
    auto* feedback = new QHBoxLayout(feedbackRow_);
    feedback->setContentsMargins(10, 7, 10, 7);
    feedbackIcon_ = new QLabel(feedbackRow_);
    feedback->addWidget(feedbackIcon_);
    feedbackText_ = new QLabel(feedbackRow_);
    feedbackText_->setWordWrap(true);
    feedback->addWidget(feedbackText_, 1);
    feedbackRow_->hide();
    column->addWidget(feedbackRow_);

    // Card 1: the command line.
    linked_ = new ui::MonoChip({QStringLiteral("Linked"), ui::ThemeColor::named(ui::SystemColor::green),
                                QStringLiteral("checkmark.circle")},
                               this);
    linked_->setToolTip(QStringLiteral("The quor-radozu command points to the CLI in this copy of QUOR."));
    QWidget* cli = card(QStringLiteral("1. Command Line (~/.local/bin/quor-radozu)"), QStringLiteral("terminal"), linked_);
    cli->layout()->addWidget(secondaryText(
        QStringLiteral("Links ~/.local/bin/quor-radozu to the quor-radozu that ships with QUOR without "
                       "modifying any other program in ~/.local/bin."),
        cli));
    helper_ = new ui::ElidedLabel(QString(), cli, Qt::ElideMiddle);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui::setFontPixels(mono, 10.5);
    helper_->setFont(mono);
    cli->layout()->addWidget(helper_);
    installCommand_ = new QPushButton(ui::symbolIcon(QStringLiteral("link")),
                                      QStringLiteral("Install quor-radozu Command (~/.local/bin/quor-radozu)"), cli);
    installCommand_->setDefault(false);
    connect(installCommand_, &QPushButton::clicked, this, &AgentSetupSheet::installCommand);
    cli->layout()->addWidget(installCommand_);
    column->addWidget(cli);

    // Card 2: the agent skill.
    QWidget* skill = card(QStringLiteral("2. Agent Skill (skills/quor/SKILL.md)"), QStringLiteral("doc.on.doc"));
    skill->layout()->addWidget(secondaryText(
        QStringLiteral("Teaches Claude Code, Codex, and Cursor how to inspect sessions (quor-radozu ps --json), "
                       "steer safely through the VT screen guard, claim board tasks, and pair remote hosts."),
        skill));
    auto* skillButtons = new QHBoxLayout;
    installSkill_ = new QPushButton(QStringLiteral("Install Skill to ~/.agents/skills/quor/"), skill);
    connect(installSkill_, &QPushButton::clicked, this, &AgentSetupSheet::installSkill);
    skillButtons->addWidget(installSkill_);
    copySkill_ = new QPushButton(ui::symbolIcon(QStringLiteral("doc.on.doc")),
                                 QStringLiteral("Copy SKILL.md to Clipboard"), skill);
    connect(copySkill_, &QPushButton::clicked, this, &AgentSetupSheet::copySkill);
    skillButtons->addWidget(copySkill_);
    skillButtons->addStretch(1);
    static_cast<QVBoxLayout*>(skill->layout())->addLayout(skillButtons);
    column->addWidget(skill);

    // Card 3: install command lines.
    QWidget* packages = card(QStringLiteral("3. Package Managers"), QStringLiteral("shippingbox"));
    const QStringList titlesOfRows{QStringLiteral("From a build"), QStringLiteral("Skills CLI")};
    for (int i = 0; i < commandLines().size(); ++i) {
        const QString command = commandLines()[i];
        auto* row = new QHBoxLayout;
        auto* rowTitle = new QLabel(titlesOfRows[i], packages);
        rowTitle->setFixedWidth(96);
        row->addWidget(rowTitle);
        // A line too long for the card is cut in the middle; its Copy button copies all of it.
        auto* line = new ui::ElidedLabel(command, packages, Qt::ElideMiddle);
        QFont lineFont = mono;
        ui::setFontPixels(lineFont, 11.5);
        line->setFont(lineFont);
        row->addWidget(line, 1);
        auto* copy = new QPushButton(QStringLiteral("Copy"), packages);
        // The lambda takes the command by value, because the loop's string is gone by the time the
        // button is clicked.
        connect(copy, &QPushButton::clicked, this, [this, command] { copyCommand(command); });
        copyCommands_.push_back(copy);
        row->addWidget(copy);
        static_cast<QVBoxLayout*>(packages->layout())->addLayout(row);
    }
    column->addWidget(packages);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    auto* docs = new QPushButton(QStringLiteral("QUOR Documentation"), this);
    docs->setFlat(true);
    connect(docs, &QPushButton::clicked, this, [] { openDocumentation(QStringLiteral("/docs")); });
    footer->addWidget(docs);
    auto* fleet = new QPushButton(QStringLiteral("Cloudflare Tunnel Fleet Guide"), this);
    fleet->setFlat(true);
    connect(fleet, &QPushButton::clicked, this, [] { openDocumentation(QStringLiteral("/docs/devices")); });
    footer->addWidget(fleet);
    // Decided once, while the sheet is built. A click reads the setting again, so buttons already
    // shown follow a site changed meanwhile.
    docs->setVisible(!documentationSite().isEmpty());
    fleet->setVisible(!documentationSite().isEmpty());
    footer->addStretch(1);
    ui::addDoneButton(this, footer);
    column->addLayout(footer);
    refreshStatus();
}

// Returns a frame whose layout holds just the heading row; callers append their content below it.
// That layout must stay a QVBoxLayout, because the constructor casts to it to call addLayout(),
// which a plain QLayout does not have. `trailing` is pushed to the right end by the stretch, and
// the frame becomes its parent when the row joins the column.
QWidget* AgentSetupSheet::card(const QString& heading, const QString& symbol, QWidget* trailing) {
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(frame);
    icon->setPixmap(ui::symbolPixmap(symbol, 14, palette().color(QPalette::WindowText)));
    row->addWidget(icon);
    auto* label = new QLabel(heading, frame);
    QFont font = label->font();
    ui::setFontPixels(font, 13);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    row->addWidget(label);
    row->addStretch(1);
    if (trailing) row->addWidget(trailing);
    column->addLayout(row);
    return frame;
}

void AgentSetupSheet::showEvent(QShowEvent* event) {
    refreshStatus();
    QDialog::showEvent(event);
}

// Replaces the whole status, then shows the chip and the helper line independently: a shipped
// client that is not linked yet shows the line without the chip. Without a helper the text is
// still set, from an empty string, but stays hidden.
void AgentSetupSheet::refreshStatus() {
    status_ = inspectCLIStatus(places_());
    linked_->setVisible(status_.isLinkedToBundle);
    helper_->setVisible(status_.bundledHelperPath.has_value());
    helper_->setFullText(QStringLiteral("Helper: ") + QString::fromStdString(status_.bundledHelperPath.value_or("")));
}

// isHidden() tells whether the row itself was hidden, not whether it is on screen, so a message is
// also reported while the sheet is not shown.
QString AgentSetupSheet::feedbackMessage() const {
    return feedbackRow_->isHidden() ? QString() : feedbackText_->text();
}

// One row serves both outcomes, so each call must overwrite the flag, icon, text and fill of the
// call before. The fill is the icon's tint at a tenth of full opacity.
void AgentSetupSheet::showFeedback(bool error, const QString& message) {
    isError_ = error;
    const ui::SystemColor tint = error ? ui::SystemColor::red : ui::SystemColor::green;
    feedbackIcon_->setPixmap(ui::symbolPixmap(
        error ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill"), 14,
        ui::Theme::color(tint)));
    feedbackText_->setText(message);
    const QColor fill = ui::Theme::color(tint, 0.10);
    feedbackRow_->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 7px;")
                                    .arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alphaF()));
    feedbackRow_->show();
}

// On failure only the feedback changes; the status and the model keep what they had. On success
// the status is re-read first, so the chip agrees with the new link, then the model is asked to
// find the client again, and the message names the link path the installer returned.
void AgentSetupSheet::installCommand() {
    const auto result = installQuorRadozuCLI(places_());
    if (const auto* failed = std::get_if<InstallError>(&result)) {
        showFeedback(true, QString::fromStdString(failed->message));
        return;
    }
    refreshStatus();
    model_.rediscoverBinary();
    showFeedback(false, QStringLiteral("Linked %1 to bundled quor-radozu.")
                            .arg(QString::fromStdString(std::get<std::string>(result))));
}

// Needs no refreshStatus(): the status describes the command link, and the skill has no part in
// it.
void AgentSetupSheet::installSkill() {
    const auto result = installAgentSkill(places_());
    if (const auto* failed = std::get_if<InstallError>(&result)) {
        showFeedback(true, QString::fromStdString(failed->message));
        return;
    }
    showFeedback(false, QStringLiteral("Installed QUOR skill to %1.")
                            .arg(QString::fromStdString(std::get<std::string>(result))));
}

void AgentSetupSheet::copySkill() {
    const std::string document = loadSkillMarkdown(places_().resourceFolder);
    QApplication::clipboard()->setText(QString::fromStdString(document));
    // The count is of UTF-8 bytes in the loaded text, not of characters on the clipboard: one "é"
    // adds 2.
    showFeedback(false, QStringLiteral("Copied SKILL.md (%1 bytes) to clipboard.").arg(document.size()));
}

void AgentSetupSheet::copyCommand(const QString& command) {
    QApplication::clipboard()->setText(command);
    showFeedback(false, QStringLiteral("Copied `%1` to clipboard.").arg(command));
}

}  // namespace quorlex::shell
