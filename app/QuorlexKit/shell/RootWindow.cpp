#include "shell/RootWindow.hpp"

#include <algorithm>

#include <QDialog>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "accounts/ProfileCapacityBar.hpp"
#include "model/JsonFields.hpp"
#include "shell/AgentSetupSheet.hpp"
#include "shell/ConnectionSettingsSheet.hpp"
#include "shell/SlowdownSurface.hpp"
#include "shell/WindowHeader.hpp"
#include "shell/WorkspaceFeedback.hpp"
#include "shell/WorkspaceWindowReference.hpp"
#include "ui/Theme.hpp"
#include "ui/WorkspaceWindowLayout.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

namespace {

constexpr int bannerMaxWidth = 420;
constexpr int bannerInset = 12;
constexpr int paletteFadeMs = 120;

}  // namespace

RootWindow::RootWindow(WorkspaceShellModel& model, ContentProvider content, QWidget* parent)
    : QWidget(parent), model_(model), content_(std::move(content)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(buildDisconnectedView());
    column->addWidget(stack_, 1);
    buildBanners();
    // The banners follow the content wherever the header moves it.
    stack_->installEventFilter(this);
    new WorkspaceWindowReference(model_, this);
    // One session list flag for the window: the header's button and the agents section share it
    // with the model, so the section shows no button of its own here.
    environment_ = new ui::WorkspaceEnvironment(this);
    environment_->setCompactSessionList(model_.showsCompactSessionList());
    connect(environment_, &ui::WorkspaceEnvironment::compactSessionListChanged, this, [this] {
        const bool shown = environment_->compactSessionList().value_or(false);
        if (shown != model_.showsCompactSessionList()) model_.setShowsCompactSessionList(shown);
    });
    model_.startWindowTasks(this);

    registerSheet(QStringLiteral("connectionSettings"),
                  [this](QWidget* parent) { return new ConnectionSettingsSheet(model_, parent); });
    registerSheet(QStringLiteral("agentSetup"), [this](QWidget* parent) {
        return new AgentSetupSheet(model_, AgentSetupSheet::defaultPlaces(), parent);
    });
    connect(&model_, &WorkspaceShellModel::changed, this, &RootWindow::refresh);
    refresh();
}

RootWindow::~RootWindow() {
    // A palette going away writes to the model's store; this window must not hear it half-gone.
    disconnect(&model_, nullptr, this, nullptr);
    delete palette_.data();
}

void RootWindow::registerSheet(const SheetName& name, SheetFactory factory) {
    sheets_[name] = std::move(factory);
}

QWidget* RootWindow::currentContent() const { return stack_->currentWidget(); }

ui::SegmentedSelector* RootWindow::switcher() const { return header_->switcher(); }

QWidget* RootWindow::buildHeader() {
    header_ = new WindowHeader(model_, this);
    if (QWidget* meters = model_.makeCapacityBar(header_)) {
        QPointer<accounts::ProfileCapacityBar> bar = qobject_cast<accounts::ProfileCapacityBar*>(meters);
        header_->setCapacityBar(meters, [bar](bool compact) {
            if (bar) bar->setCompact(compact);
        });
    }
    return header_;
}

QWidget* RootWindow::buildDisconnectedView() {
    disconnected_ = new QWidget(this);
    auto* column = new QVBoxLayout(disconnected_);
    column->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Workspace disconnected"), disconnected_);
    QFont font = ui::scaledFont(title->font(), 1.4);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    issueText_ = new QLabel(disconnected_);
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueText_->setAlignment(Qt::AlignCenter);
    issueText_->setWordWrap(true);
    column->addWidget(issueText_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* reconnect = new QPushButton(QStringLiteral("Reconnect"), disconnected_);
    reconnect->setDefault(true);
    connect(reconnect, &QPushButton::clicked, this, [this] { model_.retryConnection(); });
    buttons->addWidget(reconnect);
    auto* settings = new QPushButton(QStringLiteral("Connection Settings…"), disconnected_);
    connect(settings, &QPushButton::clicked, this,
            [this] { model_.setActiveSheet(QStringLiteral("connectionSettings")); });
    buttons->addWidget(settings);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(2);
    return disconnected_;
}

// Both banners float over the section's content, each as large as its text: connection
// progress at the bottom-leading corner, the one message banner at the bottom-trailing one.
void RootWindow::buildBanners() {
    progressBanner_ = new WorkspaceFeedback(this);
    progressBanner_->setObjectName(QStringLiteral("progressBanner"));
    progressBanner_->setFeedback(QStringLiteral("Connecting to QUOR Radozu…"), {}, true);
    feedbackBanner_ = new WorkspaceFeedback(this);
    feedbackBanner_->setObjectName(QStringLiteral("feedbackBanner"));
}

void RootWindow::placeBanners() {
    const QRect area = stack_->geometry().adjusted(bannerInset, bannerInset, -bannerInset, -bannerInset);
    const auto place = [&](WorkspaceFeedback* banner, bool trailing) {
        if (!banner->isVisibleTo(this) || area.width() <= 0) return;
        const int width = std::min({bannerMaxWidth, area.width(), banner->sizeHint().width()});
        const int height = std::min(area.height(), banner->hasHeightForWidth()
                                                      ? banner->heightForWidth(width)
                                                      : banner->sizeHint().height());
        const int x = trailing ? area.right() + 1 - width : area.left();
        banner->setGeometry(x, area.bottom() + 1 - height, width, height);
        banner->raise();
    };
    place(progressBanner_, false);
    place(feedbackBanner_, true);
    // The palette stays over everything.
    if (palette_) palette_->raise();
}

void RootWindow::refresh() {
    refreshing_ = true;
    refreshHeader();
    refreshContent();
    refreshBanners();
    presentCommandPalette();
    refreshing_ = false;
    // After the current change has settled, so a dialog never opens inside a model signal.
    QTimer::singleShot(0, this, &RootWindow::presentSheet);
}

void RootWindow::refreshHeader() {
    showSlowdownSurface(model_.selectedSection());
    environment_->setCompactSessionList(model_.showsCompactSessionList());
    header_->refresh(width());
}

void RootWindow::refreshContent() {
    const AppSection section = model_.selectedSection();
    const ConnectionView connection = model_.connectionView();
    if (connection.kind == ConnectionView::Kind::disconnected && section != AppSection::schedules) {
        issueText_->setText(connection.issue.value_or(QString()));
        for (auto* part : disconnected_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            part->setVisible(connection.issue.has_value());
        stack_->setCurrentWidget(disconnected_);
        return;
    }
    // The switcher shows router and devices as one section; devices keeps its own view
    // (the connections and activity of this computer's paired computers).
    const AppSection shown = section;
    auto& widget = sectionWidgets_[shown];
    if (!widget) {
        widget = content_ ? content_(shown, stack_) : nullptr;
        if (!widget) widget = new QWidget(stack_);
        stack_->addWidget(widget);
    }
    stack_->setCurrentWidget(widget);
}

void RootWindow::refreshBanners() {
    progressBanner_->setVisible(model_.showsConnectionProgress());
    // At most one message banner: an error, else a status, else a slow workspace read.
    const auto error = model_.errorBanner();
    const auto status = model_.statusBanner();
    if (error) {
        feedbackBanner_->setFeedback(*error, [this] { model_.setErrorBanner(std::nullopt); }, false);
    } else if (status) {
        feedbackBanner_->setFeedback(*status, {}, false);
    } else if (model_.isSnapshotDelayed()) {
        feedbackBanner_->setFeedback(QStringLiteral("Workspace updates are delayed. Retrying…"), {},
                                     false);
    }
    feedbackBanner_->setVisible(error || status || model_.isSnapshotDelayed());
    placeBanners();
}

void RootWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    environment_->setContentWidth(event->size().width());
    if (event->size().width() != event->oldSize().width()) refreshHeader();
    if (palette_) palette_->setGeometry(rect());
    placeBanners();
}

bool RootWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stack_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeBanners();
    return QWidget::eventFilter(watched, event);
}

void RootWindow::presentCommandPalette() {
    const bool wanted = model_.isCommandPalettePresented();
    if (!wanted && palette_) {
        // Later, not now: the palette may be inside its own key or click handler.
        QWidget* closing = palette_;
        palette_ = nullptr;
        closing->hide();
        closing->deleteLater();
        return;
    }
    if (!wanted || palette_) return;
    QWidget* palette = model_.makeCommandPalette(this);
    if (!palette) {
        // A palette this window cannot show must not leave the menus disabled; after the
        // current change has settled, as for sheets.
        QTimer::singleShot(0, this, [this] {
            if (!palette_) model_.setCommandPalettePresented(false);
        });
        return;
    }
    palette_ = palette;
    palette->setGeometry(rect());
    palette->raise();
    if (!ui::Theme::shared().appearance().reduceMotion) {
        // Fades in; the effect goes once it is opaque, so typing never repaints through it.
        auto* fade = new QGraphicsOpacityEffect(palette);
        fade->setOpacity(0);
        palette->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", palette);
        animation->setDuration(paletteFadeMs);
        animation->setEndValue(1.0);
        connect(animation, &QPropertyAnimation::finished, palette, [palette] { palette->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    palette->show();
}

void RootWindow::presentSheet() {
    const auto wanted = model_.activeSheet();
    if (sheet_ && (!wanted || *wanted != sheetName_)) {
        QDialog* closing = sheet_;
        sheet_ = nullptr;
        closing->close();
        closing->deleteLater();
    }
    if (!wanted || sheet_) return;
    const auto factory = sheets_.find(*wanted);
    QDialog* dialog = factory == sheets_.end() ? model_.makeSheet(*wanted, window())
                                               : factory->second(window());
    if (!dialog) {
        // A sheet this window cannot show must not leave the menus thinking one is up.
        model_.setActiveSheet(std::nullopt);
        return;
    }
    sheet_ = dialog;
    sheetName_ = *wanted;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (sheet_ != dialog) return;
        sheet_ = nullptr;
        if (model_.activeSheet() == sheetName_) model_.setActiveSheet(std::nullopt);
    });
    dialog->open();
}

}  // namespace quorlex::shell
