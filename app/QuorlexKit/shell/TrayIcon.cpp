/*
 * Draws the tray icon from the session counts and runs the popup panel that opens from it. Icon
 * and panel listen to the same model and redraw themselves from it when it changes, so the icon
 * keeps no counts of its own. A click shows or hides the panel, which is refreshed and placed
 * before it appears. The chosen model and effort live in the panel's members: refresh() pushes
 * them into the controls and submit() sends them with the prompt. Opening the main window and
 * quitting go back to the host through callbacks.
 */
#include "shell/TrayIcon.hpp"

#include <algorithm>

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "ui/MonoChip.hpp"
#include "ui/QuorMark.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

// The geometry is a fraction of `pixels`, so one routine serves all icon sizes. At 22 pixels the
// mark gets a square of 13.64, the text is 11 pixels high and the badge starts at (6.6, 9.9) with
// a size of 15.4 by 12.1, ending exactly in the lower right corner. The badge overlaps the mark,
// so it is painted after it. Two active sessions and one waiting request give the text "2•1".
QImage trayIconImage(int activeSessions, int pendingRequests, int pixels, bool dark) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    ui::QuorMarkIcon::paint(painter, QRectF(0, 0, pixels * 0.62, pixels * 0.62), ink);
    // The count sits in a badge at the lower right; a waiting request turns it orange.
    const QString text = QString::number(activeSessions) +
                         (pendingRequests > 0 ? QStringLiteral("•") + QString::number(pendingRequests) : QString());
    QFont font;
    font.setBold(true);
    font.setPixelSize(std::max(6, pixels / 2));
    painter.setFont(font);
    const QRectF badge(pixels * 0.30, pixels * 0.45, pixels * 0.70, pixels * 0.55);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pendingRequests > 0 ? QColor(0xff, 0x95, 0x00) : QColor(0x0a, 0x84, 0xff));
    painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    return image;
}

// Two active sessions, one waiting request and the label "Live" give "QUOR · 2 active · 1 waiting
// · Live"; the waiting part is left out at zero. The label is joined with + and not passed through
// arg(), so a percent sign in it stays as it is.
QString trayToolTip(int activeSessions, int pendingRequests, const QString& connectionLabel) {
    QString text = QStringLiteral("QUOR · %1 active").arg(activeSessions);
    if (pendingRequests > 0) text += QStringLiteral(" · %1 waiting").arg(pendingRequests);
    return text + QStringLiteral(" · ") + connectionLabel;
}

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The secondary style of the quota texts.
void setSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::secondary));
    label->setPalette(palette);
}

}  // namespace

QPoint trayPanelPosition(const QRect& icon, const QSize& panel, const QRect& screen) {
    if (icon.isEmpty())
        return screen.center() - QPoint(panel.width() / 2, panel.height() / 2);
    int x = icon.center().x() - panel.width() / 2;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 here and in the bounds
    // below. With an available area of 1920 by 1040 and a panel 300 high, an icon whose top is at
    // 1016 and bottom at 1039 gives y = 1040; the panel would run past the edge, so it flips to
    // 1016 - 300 = 716.
    int y = icon.bottom() + 1;
    if (y + panel.height() > screen.bottom() + 1) y = icon.top() - panel.height();
    // The inner std::max keeps the upper bound from falling below the lower one, which std::clamp
    // does not allow; a panel larger than the screen then starts at the left or top edge. For
    // example, an icon centred at x = 1811 wants a 390 wide panel at 1616, and a screen 1920 wide
    // pulls it back to 1530.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - panel.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - panel.height()));
    return {x, y};
}

// Builds the widgets once, from top to bottom; later changes go through refresh(), which touches
// nearly all of them and so runs last here.
TrayPanel::TrayPanel(WorkspaceShellModel& model, TrayActions actions, QWidget* parent)
    // A popup: a click anywhere outside it closes it, as menus close.
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      model_(model),
      actions_(std::move(actions)) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new ui::QuorMarkIcon(15, ui::ThemeColor::named(ui::SystemColor::primary), this));
    auto* name = new QLabel(QStringLiteral("QUOR"), this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    name->setFont(mono);
    header->addWidget(name);
    chip_ = new ui::MonoChip({}, this);
    header->addWidget(chip_);
    header->addStretch(1);
    auto* refreshButton = new QPushButton(ui::symbolIcon(QStringLiteral("arrow.clockwise")), QString(), this);
    refreshButton->setFlat(true);
    refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    connect(refreshButton, &QPushButton::clicked, this, [this] { model_.syncNow(); });
    header->addWidget(refreshButton);
    column->addLayout(header);
    column->addWidget(divider(this));

    // The prompt, picker, effort control and button share this parent so that refresh() can enable
    // or disable them in one call.
    quickSpawn_ = new QWidget(this);
    auto* spawnColumn = new QVBoxLayout(quickSpawn_);
    spawnColumn->setContentsMargins(0, 0, 0, 0);
    spawnColumn->setSpacing(6);
    prompt_ = new QLineEdit(quickSpawn_);
    prompt_->setPlaceholderText(QStringLiteral("Quick spawn supervised task…"));
    connect(prompt_, &QLineEdit::returnPressed, this, &TrayPanel::submit);
    connect(prompt_, &QLineEdit::textChanged, this, &TrayPanel::refresh);
    spawnColumn->addWidget(prompt_);
    auto* spawnRow = new QHBoxLayout;
    spawnRow->setSpacing(6);
    picker_ = new ui::ComposerModelPickerPill(quickSpawn_);
    picker_->setPreferFrontierAuto(false);
    picker_->setShowsAutomaticRecommendation(true);
    spawnRow->addWidget(picker_);
    effort_ = new ui::ComposerEffortControl(quickSpawn_);
    effort_->setCompact(true);
    spawnRow->addWidget(effort_);
    spawnRow->addStretch(1);
    spawn_ = new QPushButton(QStringLiteral("Spawn"), quickSpawn_);
    connect(spawn_, &QPushButton::clicked, this, &TrayPanel::submit);
    spawnRow->addWidget(spawn_);
    spawnColumn->addLayout(spawnRow);
    column->addWidget(quickSpawn_);
    column->addWidget(divider(this));

    auto* quota = new QVBoxLayout;
    quota->setSpacing(5);
    auto* heading = new QLabel(trayQuotaHeading, this);
    QFont headingFont = heading->font();
    ui::setFontPixels(headingFont, 10);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    setSecondary(heading);
    quota->addWidget(heading);
    // The rows have a layout of their own, so refreshQuota() can empty it without touching the
    // heading.
    quotaList_ = new QVBoxLayout;
    quotaList_->setSpacing(5);
    quota->addLayout(quotaList_);
    column->addLayout(quota);
    column->addWidget(divider(this));
    // refresh() pushes selection_ back into the picker, so the member has to follow the user's
    // pick or the next refresh would undo it.
    connect(picker_, &ui::ComposerModelPickerPill::selectionChanged, this,
            [this](const ComposerModelSelection& selection) {
                selection_ = selection;
                picker_->setSelection(selection);
            });
    // A new model starts again from the highest effort.
    connect(picker_, &ui::ComposerModelPickerPill::resolvedTierChanged, this, [this] {
        // Set before refresh(), which hands effortLevel_ to the effort control.
        effortLevel_ = EffortLevel::max;
        refresh();
    });
    connect(effort_, &ui::ComposerEffortControl::effortChanged, this, [this](EffortLevel level) {
        effortLevel_ = level;
        refresh();
    });

    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton(QStringLiteral("Open QUOR Window"), this);
    connect(open, &QPushButton::clicked, this, [this] {
        hide();
        // The callbacks are optional, and calling an empty std::function throws, so they are
        // tested first.
        if (actions_.openMainWindow) actions_.openMainWindow();
    });
    buttons->addWidget(open);
    auto* newSession = new QPushButton(QStringLiteral("+ New Session"), this);
    connect(newSession, &QPushButton::clicked, this, [this] {
        hide();
        if (actions_.openMainWindow) actions_.openMainWindow();
        // Without a connection this button leads to the connection settings instead of the new
        // session sheet.
        const bool disconnected = model_.connectionView().kind == ConnectionView::Kind::disconnected;
        model_.setActiveSheet(disconnected ? QStringLiteral("connectionSettings") : QStringLiteral("newSession"));
    });
    buttons->addWidget(newSession);
    buttons->addStretch(1);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    quit->setFlat(true);
    connect(quit, &QPushButton::clicked, this, [this] {
        if (actions_.quit) actions_.quit();
    });
    buttons->addWidget(quit);
    column->addLayout(buttons);

    connect(&model_, &WorkspaceShellModel::changed, this, &TrayPanel::refresh);
    refresh();
}

// Brings the controls in line with the model and the panel's own state. It runs on model changes
// and on edits of the prompt, so it must not discard what the user has picked.
void TrayPanel::refresh() {
    const ConnectionView connection = model_.connectionView();
    chip_->setContent({connection.shortLabel,
                       ui::ThemeColor::named(connection.isLive() ? ui::SystemColor::green : ui::SystemColor::secondary),
                       std::nullopt});
    chip_->setToolTip(QStringLiteral("QUOR Radozu connection · ") + connection.shortLabel);
    quickSpawn_->setEnabled(connection.kind != ConnectionView::Kind::disconnected);
    const QuickSpawnChoices choices = model_.quickSpawnChoices();
    // The first call finds no stored choices and takes the workspace's initial selection. After
    // that just a different preferred tier resets model and effort; other model changes leave the
    // user's pick alone. The new choices are stored after this comparison, which needs the
    // previous ones.
    if (!choices_ || choices_->preferredTier != choices.preferredTier) {
        selection_ = choices.initialSelection();
        effortLevel_ = EffortLevel::max;
    }
    choices_ = choices;
    picker_->setAutomaticTiers(choices.bestStandard, choices.bestFrontier);
    picker_->setSelection(selection_);
    effort_->setMaxOnly(choices.maxEffortOnly);
    effort_->setActiveTier(selection_.resolvedTier(choices.bestStandard, choices.bestFrontier));
    effort_->setEffort(effortLevel_);
    // The same condition submit() checks: no spawn under way and a prompt that is more than white
    // space.
    spawn_->setEnabled(!submitting_ && !prompt_->text().trimmed().isEmpty());
    refreshQuota();
}

void TrayPanel::refreshQuota() {
    if (!quotaList_) return;
    std::vector<TrayQuotaRow> rows = model_.trayQuotaRows();
    // Unchanged rows keep their labels, so typing in the prompt does not rebuild the list each
    // time.
    if (rows == quotaRows_ && quotaList_->count() == static_cast<int>(rows.size())) return;
    quotaRows_ = std::move(rows);
    // takeAt() passes ownership to the caller, and deleting a layout item does not delete the
    // widget it manages. The labels belong to the panel, so without the inner loop they would stay
    // on it after their row has gone. The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = quotaList_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0)) {
                delete cell->widget();
                delete cell;
            }
        }
        delete item;
    }
    QFont summaryFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    ui::setFontPixels(summaryFont, 10.5);
    for (const TrayQuotaRow& quota : quotaRows_) {
        auto* row = new QHBoxLayout;
        auto* title = new QLabel(quota.title, this);
        title->setObjectName(QStringLiteral("quotaTitle"));
        QFont titleFont = title->font();
        ui::setFontPixels(titleFont, 11);
        title->setFont(titleFont);
        row->addWidget(title);
        row->addStretch(1);
        auto* summary = new QLabel(quota.summary, this);
        summary->setObjectName(QStringLiteral("quotaSummary"));
        summary->setFont(summaryFont);
        setSecondary(summary);
        row->addWidget(summary);
        quotaList_->addLayout(row);
    }
}

// Return in the prompt arrives here without passing the Spawn button, so its disabled state is no
// guard and the conditions are tested again.
void TrayPanel::submit() {
    const QString untrimmed = prompt_->text();
    const QString prompt = untrimmed.trimmed();
    if (prompt.isEmpty() || submitting_) return;
    // Set before refresh(), so that the button is disabled while the spawn runs.
    submitting_ = true;
    refresh();
    // The reply may come after the panel has been destroyed; the guarded pointer is then null and
    // the callback does nothing. The untrimmed text is captured because it is compared with the
    // raw content of the field.
    QPointer<TrayPanel> self(this);
    model_.quickSpawn({prompt, selection_, effortLevel_}, [self, untrimmed](bool created) {
        if (!self) return;
        self->submitting_ = false;
        // Text typed while the spawn ran stays.
        if (created && self->prompt_->text() == untrimmed) self->prompt_->clear();
        self->refresh();
        // The main window opens whether or not the spawn succeeded; after a failure the prompt
        // also keeps its text.
        if (self->actions_.openMainWindow) self->actions_.openMainWindow();
    });
}

// Each opening starts from the highest effort but keeps the selected model.
void TrayPanel::showNear(const QRect& icon) {
    effortLevel_ = EffortLevel::max;
    refresh();
    // The position is worked out from size(), so the panel has to take its final size first.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    move(trayPanelPosition(icon, size(), available));
    show();
    raise();
    activateWindow();
}

// The panel is created even where there is no tray, so panel() has something to return; icon_ then
// stays null, which refresh() and isShown() check.
TrayIcon::TrayIcon(WorkspaceShellModel& model, TrayActions actions, QObject* parent)
    : QObject(parent), model_(model) {
    // A widget cannot have a plain QObject as its parent, so the panel has none and the destructor
    // deletes it.
    panel_ = new TrayPanel(model, actions);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activations, such as the request for a context menu, do not open the panel.
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
        if (panel_->isVisible()) panel_->hide();
        else panel_->showNear(icon_->geometry());
    });
    connect(&model_, &WorkspaceShellModel::changed, this, &TrayIcon::refresh);
    connect(&ui::Theme::shared(), &ui::Theme::appearanceChanged, this, &TrayIcon::refresh);
    // The image has to be set before the icon is shown.
    refresh();
    icon_->show();
}

TrayIcon::~TrayIcon() { delete panel_; }

bool TrayIcon::isShown() const { return icon_ && icon_->isVisible(); }

void TrayIcon::refresh() {
    if (!icon_) return;
    const int active = model_.activeSessionsCount(), pending = model_.pendingRequestCount();
    const bool dark = ui::Theme::shared().appearance().dark;
    QIcon icon;
    // Painting at several sizes lets the desktop choose a close one instead of scaling a single
    // image, which would blur the small digits.
    for (int pixels : {16, 22, 32, 48}) icon.addPixmap(QPixmap::fromImage(trayIconImage(active, pending, pixels, dark)));
    icon_->setIcon(icon);
    icon_->setToolTip(trayToolTip(active, pending, model_.connectionView().shortLabel));
}

}  // namespace quorlex::shell
