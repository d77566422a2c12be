/*
 * Builds the settings column once in its constructor, then fills it from the store through
 * refresh(), which also runs the reset row's and the extension list's own updates. The widgets
 * hold no settings of their own: the model picker and the switches send a choice to the store or
 * the router, and what is shown is read back from there. Store and router signals, a one-minute
 * timer and a finished switch request lead back into refresh(), while a change of Claude reset
 * status repaints just its row. All of this runs over the same snapshot, so refresh() can be
 * repeated at any time.
 */
#include "router/RadozuSettingsPanel.hpp"

#include "agents/SessionSwitcherPanel.hpp"

#include <QCheckBox>
#include <QFontDatabase>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::router {

namespace {

// The length is passed explicitly because a string_view need not end in a NUL; an empty view gives
// an empty string.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text is forced because a QLabel otherwise guesses the format, and a plugin id or path that
// looks like markup would be rendered as rich text instead of shown literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The colour is set as a palette role, not a fixed value, so it follows a palette change. Wrapping
// lets the longer detail texts fit the panel's limited width.
QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    QFont caption = label->font();
    caption.setPixelSize(11);
    label->setFont(caption);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// A label with its value on the right, as a settings row shows it.
QWidget* labelledRow(QWidget* label, QLabel* value, QWidget* parent, int padding) {
    // Adding the label and value to this layout reparents them to the row, whatever parent they
    // were created with. Hiding the row therefore hides both, which refresh() relies on for the
    // effort row.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, padding, 0, padding);
    line->addWidget(label, 1);
    line->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

QWidget* titleAndDetail(const QString& title, const QString& detail, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainLabel(title, block));
    column->addWidget(captionLabel(detail, block));
    return block;
}

struct SwitchText {
    const char* title;
    const char* detail;
};

// The texts are matched by position with store::switches in the constructor, so both lists must
// keep the same order and length. Reordering one alone would put a title beside a switch that
// changes another setting.
constexpr SwitchText switchTexts[] = {
    {"Try another model from the same provider",
     "At a usage limit, allow a lower model when the provider has one available."},
    {"Try the other provider",
     "When eligible accounts run out, allow a fallback between Claude Code and Codex."},
    {"Trust known project folders",
     "Answer the initial folder trust prompt for a workspace the Radozu recognizes."},
    {"Use earned Codex resets",
     "At a limit, check the affected account for a free reset before continuing."},
};

// Each flip is its own task; the switch shows the daemon's value once the refresh brings it.
QCoro::Task<void> sendSwitch(QPointer<RadozuSettingsPanel> panel, store::RouterStore* router,
                             store::PolicySwitch which, bool value) {
    // The panel or the router may be destroyed while the request is awaited, so both are watched
    // through QPointer. Both must still exist afterwards, since refresh() reads the router through
    // the panel's reference.
    QPointer<store::RouterStore> slice(router);
    co_await router->setPolicySwitch(which, value);
    if (panel && slice) panel->refresh();
}

}  // namespace

// Only "managed" and "disabled" have a wording. A missing status or any other state gives nothing,
// which refreshResetRow() shows as an empty value, so an unknown state is not passed off as "Off".
std::optional<QString> claudeResetValue(const std::optional<ClaudeResetStatus>& status) {
    if (!status) return std::nullopt;
    if (status->state == "managed") return QStringLiteral("On");
    if (status->state == "disabled") return QStringLiteral("Off");
    return std::nullopt;
}

std::optional<QString> claudeClaimLine(const std::optional<ClaudeResetStatus>& status) {
    if (!status || !status->lastClaim) return std::nullopt;
    return QStringLiteral("Last recorded claim \u00b7 ") +
           qstr(store::dateTimeText(*status->lastClaim, false));
}

// Empty parts are skipped before joining, so no stray separator appears: kind "hook", an empty
// path and prefix "ab12" give "hook · ab12", and three empty parts give an empty line.
QString pluginLine(const PolicyPluginSummary& plugin) {
    QStringList parts;
    for (const auto* part : {&plugin.kind, &plugin.path, &plugin.sha256Prefix})
        if (!part->empty()) parts << qstr(*part);
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString tierDisplayName(std::optional<ModelTier> tier) {
    return tier ? qstr(displayName(*tier)) : QStringLiteral("Automatic");
}

RadozuSettingsPanel::RadozuSettingsPanel(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), router_(store.router()) {
    setMinimumWidth(520);
    setMaximumWidth(620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(0);

    model_ = new QToolButton(this);
    model_->setAccessibleName(QStringLiteral("Default model for new sessions"));
    model_->setToolTip(QStringLiteral(
        "New Session starts with this model selected. You can change it for one session."));
    connect(model_, &QToolButton::clicked, this, &RadozuSettingsPanel::openModelPicker);
    auto* modelRow = new QWidget(this);
    auto* modelLine = new QHBoxLayout(modelRow);
    modelLine->setContentsMargins(0, 5, 0, 5);
    modelLine->addWidget(plainLabel(QStringLiteral("Default model"), modelRow), 1);
    modelLine->addWidget(model_);
    column->addWidget(modelRow);

    effort_ = plainLabel(QString(), this);
    effort_->setForegroundRole(QPalette::PlaceholderText);
    effortRow_ = labelledRow(plainLabel(QStringLiteral("New session effort"), this), effort_, this, 5);
    effortRow_->setToolTip(
        QStringLiteral("The destination Radozu applies its effort policy when an agent starts."));
    column->addWidget(effortRow_);

    // Each call also stores its checkbox in switches_, so this loop has to finish before the first
    // refresh(), which dereferences the checkbox of each switch.
    for (std::size_t i = 0; i < switches.size(); ++i)
        column->addWidget(switchRow(switches[i], QString::fromUtf8(switchTexts[i].title),
                                    QString::fromUtf8(switchTexts[i].detail)));

    auto* resetLabel = new QWidget(this);
    auto* resetColumn = new QVBoxLayout(resetLabel);
    resetColumn->setContentsMargins(0, 0, 0, 0);
    resetColumn->setSpacing(2);
    resetColumn->addWidget(plainLabel(QStringLiteral("Claude free resets"), resetLabel));
    resetColumn->addWidget(captionLabel(
        QStringLiteral("The account\u2019s browser observer checks eligible offers and verifies "
                       "claims on its home device."),
        resetLabel));
    claim_ = captionLabel(QString(), resetLabel);
    resetColumn->addWidget(claim_);
    resetValue_ = plainLabel(QString(), this);
    resetValue_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(labelledRow(resetLabel, resetValue_, this, 6));

    diagnostics_ = new QPushButton(this);
    connect(diagnostics_, &QPushButton::clicked, this,
            [this] { store_.palette().setActiveSheet(std::string("profileDiagnostics")); });
    column->addWidget(diagnostics_, 0, Qt::AlignLeft);

    extensions_ = new QWidget(this);
    auto* extensionsColumn = new QVBoxLayout(extensions_);
    extensionsColumn->setContentsMargins(0, 6, 0, 6);
    extensionsToggle_ = new QToolButton(extensions_);
    extensionsToggle_->setText(QStringLiteral("Installed policy extensions"));
    extensionsToggle_->setCheckable(true);
    extensionsToggle_->setChecked(false);
    extensionsToggle_->setArrowType(Qt::RightArrow);
    extensionsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    extensionsToggle_->setAutoRaise(true);
    extensionsColumn->addWidget(extensionsToggle_);
    extensionsContent_ = new QWidget(extensions_);
    extensionsLayout_ = new QVBoxLayout(extensionsContent_);
    extensionsLayout_->setContentsMargins(0, 10, 0, 0);
    extensionsLayout_->setSpacing(10);
    // Hidden by hand to match the unchecked toggle: toggled fires only on a change, so the handler
    // below does not run for the initial state.
    extensionsContent_->hide();
    extensionsColumn->addWidget(extensionsContent_);
    connect(extensionsToggle_, &QToolButton::toggled, this, [this](bool open) {
        extensionsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        extensionsContent_->setVisible(open);
    });
    column->addWidget(extensions_);

    // The diagnostics count crosses its time limit without any store change.
    auto* tick = new QTimer(this);
    tick->setInterval(60 * 1000);
    connect(tick, &QTimer::timeout, this, &RadozuSettingsPanel::refresh);
    tick->start();
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &RadozuSettingsPanel::refresh);
    connect(&store_.router(), &store::RouterStore::profileReadingsChanged, this,
            &RadozuSettingsPanel::refresh);
    connect(&store_, &store::QuorAppStore::restorationChanged, this, &RadozuSettingsPanel::refresh);
    // A changed connection asks the router to follow the resets again, then repaints from the
    // status it holds at that moment; a later status arrives through claudeResetStatusChanged.
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] {
        router_.followClaudeResets();
        refreshResetRow();
    });
    connect(&router_, &store::RouterStore::claudeResetStatusChanged, this,
            &RadozuSettingsPanel::refreshResetRow);
    // Comes last because refresh() writes to nearly every widget made above, and fills the texts
    // that were left empty there.
    refresh();
}

QWidget* RadozuSettingsPanel::switchRow(store::PolicySwitch which, const QString& title,
                                        const QString& detail) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->addWidget(titleAndDetail(title, detail, row), 1);
    auto* toggle = new QCheckBox(row);
    toggle->setAccessibleName(title);
    line->addWidget(toggle, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Indexed by the enum's value, not by the row's position, so policySwitch() finds the box
    // whatever order the rows were built in.
    switches_[static_cast<std::size_t>(which)] = toggle;
    // A click asks for the change; the box keeps the daemon's value until the refresh.
    connect(toggle, &QCheckBox::clicked, this, [this, which, toggle](bool wanted) {
        // Qt has already flipped the box when clicked arrives, so it is turned back first.
        // Clicking an off switch gives wanted = true, the box returns to off, and true is sent.
        // setChecked() does not emit clicked, so this cannot call itself.
        toggle->setChecked(!wanted);
        sendSwitch(QPointer<RadozuSettingsPanel>(this), &router_, which, wanted);
    });
    return row;
}

QCheckBox* RadozuSettingsPanel::policySwitch(store::PolicySwitch which) const {
    return switches_[static_cast<std::size_t>(which)];
}

void RadozuSettingsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor does not start following, so this is done on each show; otherwise only a
    // connection change would trigger it.
    router_.followClaudeResets();
}

void RadozuSettingsPanel::refresh() {
    const RoutingPolicyView& policy = store_.snapshot().policy;
    model_->setText(tierDisplayName(store_.preferredNewSessionTier()) + QStringLiteral(" \u25be"));
    // The policy value has three states: absent hides the row, true reads "Maximum" and false
    // reads "Choose at launch".
    effortRow_->setVisible(policy.maxEffortOnly.has_value());
    if (policy.maxEffortOnly)
        effort_->setText(*policy.maxEffortOnly ? QStringLiteral("Maximum")
                                               : QStringLiteral("Choose at launch"));
    // The boxes react to clicked, which setChecked() does not emit, so showing the stored values
    // here does not send them back as changes.
    for (const auto which : switches) policySwitch(which)->setChecked(store::policySwitchValue(policy, which));
    // The failures are judged against the router's current time, so the count can change with an
    // unchanged snapshot. With none lasting, the button is hidden.
    const auto lasting = store_.router().profileDiagnostics().persistentFailures(router_.now());
    diagnostics_->setVisible(!lasting.empty());
    diagnostics_->setText(QStringLiteral("Profile diagnostics (%1)\u2026").arg(lasting.size()));
    refreshResetRow();
    refreshExtensions();
}

static std::vector<agents::ChooserRow> defaultModelRows(std::optional<ModelTier> preferred) {
    // The first row is the automatic choice and keeps its default target. It is current when no
    // tier is preferred; an empty optional equals no tier, so no model row is marked then.
    std::vector<agents::ChooserRow> rows(1);
    rows[0].title = "Automatic";
    rows[0].detail = "Choose the model when the session starts";
    rows[0].help = "Let QUOR choose the model at launch.";
    rows[0].current = !preferred;
    for (const auto& [tier, name] : EnumTraits<ModelTier>::cases) {
        agents::ChooserRow row;
        row.target.kind = agents::ChooserTarget::Kind::model;
        row.target.tier = tier;
        row.title = std::string(displayName(tier));
        row.detail = std::string(defaultModelId(tier));
        row.help = "Request " + row.title + " on the destination device.";
        row.current = preferred == tier;
        rows.push_back(std::move(row));
    }
    return rows;
}

void RadozuSettingsPanel::openModelPicker() {
    // A new panel is made for each opening, and its rows come from a callback that reads the
    // preferred tier when asked, not from a list fixed here.
    auto* panel = new agents::SessionSwitcherPanel(
        QStringLiteral("Default"), std::nullopt,
        [this](std::int64_t) { return defaultModelRows(store_.preferredNewSessionTier()); }, false, this);
    // The popup flag turns this child into a top-level window, which is why move() below takes
    // global coordinates. It is set before show() because changing window flags hides a widget.
    panel->setWindowFlags(Qt::Popup);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &agents::SessionSwitcherPanel::chosen, this, [this, panel](const agents::ChooserTarget& target) {
        // Any target that is not a model clears the preference, which is how the "Automatic" row
        // takes effect.
        store_.setPreferredNewSessionTier(target.kind == agents::ChooserTarget::Kind::model
                                              ? std::optional(target.tier)
                                              : std::nullopt);
        // Closing also deletes the panel, but Qt defers that to the event loop, so closing from
        // within its own signal is possible.
        panel->close();
    });
    panel->move(model_->mapToGlobal(QPoint(0, model_->height())));
    panel->show();
    panel->setFocus();
}

void RadozuSettingsPanel::refreshResetRow() {
    const auto& status = router_.claudeResetStatus();
    resetValue_->setText(claudeResetValue(status).value_or(QString()));
    const auto claim = claudeClaimLine(status);
    claim_->setText(claim.value_or(QString()));
    // Hidden without a claim, so that an empty caption does not leave a gap under the description.
    claim_->setVisible(claim.has_value());
}

void RadozuSettingsPanel::refreshExtensions() {
    const auto& plugins = store_.snapshot().policy.loadedPlugins;
    extensions_->setVisible(!plugins.empty());
    // The entries are rebuilt from scratch on each refresh. takeAt(0) only detaches the layout
    // item, so the widget and the item are each deleted; the rest move up, and null ends the loop.
    // The toggle is not touched, so an opened list stays open.
    while (QLayoutItem* item = extensionsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& plugin : plugins) {
        auto* entry = new QWidget(extensionsContent_);
        auto* entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 0, 0, 0);
        entryColumn->setSpacing(3);
        auto* state = plainLabel(plugin.active ? QStringLiteral("Active") : QStringLiteral("Inactive"), entry);
        entryColumn->addWidget(labelledRow(plainLabel(qstr(plugin.id), entry), state, entry, 0));
        auto* line = plainLabel(pluginLine(plugin), entry);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setForegroundRole(QPalette::PlaceholderText);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        line->setFont(mono);
        entryColumn->addWidget(line);
        extensionsLayout_->addWidget(entry);
    }
}

}  // namespace quorlex::router
