/*
 * Turns one account's row from the router store into labelled lines and shows them in a
 * window-modal sheet. Updates go through refresh, whether a timer, a store signal, a button or a
 * finished coroutine asks for it: it takes the current profile, finds its row, rebuilds the
 * sections and sets the buttons. The line builders are functions without widgets, and shown_
 * records the lines laid out. The browser setup is read asynchronously and ends in another
 * refresh, with chromeGeneration_ telling a current answer from an outdated one.
 */
#include "router/RadozuProfileInspector.hpp"

#include <algorithm>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "accounts/ProfileBadge.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "agents/ProfileUsageRefreshButton.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"
#include "ui/AccessibleHeading.hpp"
#include "ui/BusyBar.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::router {

namespace {

constexpr int captionPixels = 10, calloutPixels = 12, headlinePixels = 13;

// The provider's own usage page, where earned offers are listed.
constexpr const char* claudeUsageURL = "https://claude.ai/settings/usage";

QString qstr(const std::string& text) { return QString::fromStdString(text); }

QString countdown(std::optional<std::int64_t> to, std::int64_t now) {
    return ui::QuorTheme::formatCountdown(to, now);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default, so an account name or hold reason holding HTML tags
    // would be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Looks at the local device alone; the same capability on a remote device does not count.
bool hasLocalMonitorReadings(store::QuorAppStore& store) {
    for (const auto& device : store.snapshot().devices)
        if (device.isLocal && std::find(device.capabilities.begin(), device.capabilities.end(),
                                        "profile_monitor_readings") != device.capabilities.end())
            return true;
    return false;
}

}  // namespace

// A line with an empty label continues the one before it and is laid out across both columns.
// Everything except Routing and Profile ID depends on what the row reports, so callers cannot rely
// on positions.
std::vector<InspectorLine> availabilityLines(const store::RadozuProfileRow& row) {
    const ProfileSummary& p = row.profile;
    const std::int64_t now = row.now;
    std::vector<InspectorLine> lines{{QStringLiteral("Routing"), qstr(row.stateLabel()), {}}};
    // A guest may use the account here although another device owns it. Only an explicit true
    // counts as permission.
    const bool guest = p.interactiveGuestAllowed == true && p.assignedElsewhere;
    if (guest) lines.push_back({{}, qstr(row.guestStatusText()), {}});
    // No value means the sign-in state is unknown, and then the line is left out instead of
    // claiming either state.
    if (const auto interactive = row.isSignedIn(false)) {
        // A guest signs in on this computer, so the owner's device name would send the user to the
        // wrong machine.
        const std::string device =
            guest ? "this device" : row.assignedDeviceName.value_or("this device");
        lines.push_back({QStringLiteral("Interactive sessions"),
                         *interactive ? QStringLiteral("Signed in")
                                      : QStringLiteral("Use the profile\u2019s sign-in command on ") +
                                            qstr(device),
                         {}});
    }
    // Tests whether there is a reading for queued jobs, not what it says: a signed-out account
    // still gets this line, and queueStatus words it.
    if (row.isSignedIn(true))
        lines.push_back({QStringLiteral("Queued jobs"), qstr(row.queueStatus()), {}});
    lines.push_back({QStringLiteral("Profile ID"), qstr(p.id), {}});
    // End and reason are independent: a hold without an end time still shows its reason, and one
    // with an empty reason still shows its countdown.
    if (row.state != store::FleetProfileState::assigned && row.isHeld()) {
        if (p.heldUntil)
            lines.push_back({QStringLiteral("Account hold"),
                             QStringLiteral("Ends in ") + countdown(p.heldUntil, now), {}});
        if (p.holdReason && !p.holdReason->empty())
            lines.push_back({QStringLiteral("Hold reason"), qstr(*p.holdReason), {}});
    }
    // For an account owned elsewhere the local map is replaced, not merged, by the owner's
    // readout. If the owner reports no map, no model holds are shown, even when the local map has
    // some.
    std::map<std::string, std::int64_t> holds = p.modelHeldUntil;
    if (p.assignedElsewhere)
        holds = p.ownerReadout && p.ownerReadout->modelHeldUntil ? *p.ownerReadout->modelHeldUntil
                                                                 : std::map<std::string, std::int64_t>{};
    // Holds that have run out stay in the map and are skipped here. With now at 1000, a hold until
    // 1000 is left out and one until 1060 is shown with 60 to go. std::map yields the models
    // sorted by name.
    for (const auto& [model, until] : holds)
        if (until > now)
            lines.push_back({qstr(model), QStringLiteral("Held for ") + countdown(until, now), {}});
    return lines;
}

// The first four lines are present for each account; the rest follow from who monitors it and what
// has been read. The capability flag comes in as an argument, which keeps this function free of
// the store.
std::vector<InspectorLine> usageLines(const store::RadozuProfileRow& row, bool localMonitorReadings) {
    const ProfileSummary& p = row.profile;
    std::vector<InspectorLine> lines{
        {QStringLiteral("Five-hour window"), qstr(row.fiveHours.text()), qstr(row.fiveHours.help())},
        {QStringLiteral("Seven-day window"), qstr(row.week.text()), qstr(row.week.help())},
        {QStringLiteral("Earned resets"), qstr(row.earnedResetsText()), qstr(row.earnedResetsHelp())},
        {{}, qstr(store::ProfileCapacity::of(p, row.now).summaryText()), {}, InspectorTextStyle::callout},
    };
    const auto offers = row.resetObservation();
    // rebuildContent finds this line by its captionSecondary style to place the offers button
    // after it. Giving that style to an earlier line here would move the button.
    if (!row.resetObservationIsFresh())
        lines.push_back({{}, qstr(row.earnedResetsHelp()), {}, InspectorTextStyle::captionSecondary});
    // Every provider other than claude gets the second text. The middle dot is not ASCII, which is
    // why the text goes through fromUtf8 below.
    const char* cadence = p.provider == "claude" ? "Every 15 min" : "Every 5 min \u00b7 2 min on a hold";
    // Either a monitor reading or the id of a monitoring device is enough; the generic name stands
    // in when the row has no device name.
    if (p.localMonitor || p.usageMonitorDeviceID) {
        lines.push_back({QStringLiteral("Monitoring device"),
                         qstr(row.monitoringDeviceName.value_or("Monitoring computer")), {}});
        lines.push_back({QStringLiteral("Automatic checks"), QString::fromUtf8(cadence), {}});
    } else if (p.provider == "codex" && p.email && localMonitorReadings) {
        // No monitor is named for this account yet, but a codex account with an email can still be
        // covered by the local device, so the cadence is shown without a device line.
        lines.push_back({QStringLiteral("Automatic checks"), QString::fromUtf8(cadence),
                         QStringLiteral("The monitoring computer checks the official Codex CLI while "
                                        "its router is running.")});
    }
    if (offers) {
        lines.push_back({QStringLiteral("Offers checked"), qstr(store::dateTimeText(offers->observedAt, false)), {}});
        if (p.localMonitor)
            lines.push_back({QStringLiteral("Offer source"), qstr(row.resetSourceLabel(*offers)), {}});
    }
    // The time of the last attempt does not depend on a blocking action, so it also appears while
    // the monitor has nothing to report. The detail is nested under the title because alone it
    // would have no heading.
    if (const auto status = row.monitorStatus()) {
        if (const auto title = row.blockingActionTitle()) {
            lines.push_back({QStringLiteral("Monitor status"), qstr(*title), {}});
            if (const auto detail = row.blockingActionDetail())
                lines.push_back({{}, qstr(*detail), {}, InspectorTextStyle::calloutSecondary});
        }
        if (status->lastAttemptAt)
            lines.push_back({QStringLiteral("Last check attempted"),
                             qstr(store::dateTimeText(*status->lastAttemptAt, false)), {}});
    }
    // Either window will do here, as the lines below need just the reading's source and time.
    if (const auto reading = store::routerUsageReading(p, store::UsageWindowKind::either, row.now)) {
        lines.push_back({QStringLiteral("Usage source"),
                         qstr(store::usageSourceLabel(p, *reading, row.monitoringDeviceName,
                                                      row.assignedDeviceName)),
                         {}});
        lines.push_back({QStringLiteral("Observed"), qstr(store::dateTimeText(reading->observedAt, false)), {}});
    }
    return lines;
}

std::vector<InspectorLine> outputLines(const ProfileSummary& p) {
    const auto& v = p.tokenVelocity;
    // A rate needs an interval above zero and a real observation time. One unlabelled line is
    // returned instead of none, so the section is not left with a bare heading.
    if (!v || v->intervalSeconds == 0 || v->observedAt <= 0)
        return {{{}, QStringLiteral("No measured local activity reported"), {}}};
    QString source = qstr(v->source);
    // The source arrives as an identifier, so "a_b" is shown as "a b".
    source.replace(QLatin1Char('_'), QLatin1Char(' '));
    return {
        {QStringLiteral("Output tokens per minute"),
         qstr(store::outputPerMinuteText(v->observedAt, v->intervalSeconds, v->outputTokens)), {}},
        {QStringLiteral("Measured interval"),
         QLocale().toString(static_cast<qulonglong>(v->outputTokens)) +
             QStringLiteral(" output tokens over ") + qstr(store::shortDurationText(v->intervalSeconds)),
         {}},
        {QStringLiteral("Source"), source, {}},
        {QStringLiteral("Observed"), qstr(store::dateTimeText(v->observedAt, true)), {}},
    };
}

// Builds the fixed frame once: header, scroll area, message line and footer. Whatever depends on
// the account's state is left empty or provisional here and set by refresh. The store is held by
// reference and must outlive normal use of the sheet.
RadozuProfileInspector::RadozuProfileInspector(store::QuorAppStore& store, ProfileSummary profile,
                                               QWidget* parent)
    : QDialog(parent), store_(store), profile_(std::move(profile)) {
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    setWindowTitle(QStringLiteral("Profile"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header row: the title stack, then the Chrome button at the far end.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 20, 20, 20);
    headerRow->setSpacing(12);
    auto* headerColumn = new QVBoxLayout;
    headerColumn->setSpacing(4);
    headerRow->addLayout(headerColumn);
    headerRow->addStretch(1);
    // The account's badge: its mark and name in its colour, its full label as the tooltip.
    title_ = new accounts::ProfileBadge(store::ProfileIdentities::of(store_.router().profiles()).identity(profile_),
                                        true, header);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(22);
    titleFont.setWeight(QFont::DemiBold);
    title_->setNameFont(titleFont);
    headerColumn->addWidget(title_);
    subtitle_ = plainLabel(QString(), header);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headerColumn->addWidget(subtitle_);
    chrome_ = new QPushButton(ui::symbolIcon(QStringLiteral("arrow.up.forward.app")),
                              QStringLiteral("Open Chrome"), header);
    chrome_->setAccessibleName(QStringLiteral("Open Chrome for ") + qstr(profile_.provider) +
                               QStringLiteral(" profile ") + qstr(profile_.label));
    // The handler reads profile_ when clicked, so it uses the copy from the latest refresh and not
    // the one the sheet was opened with.
    connect(chrome_, &QPushButton::clicked, this,
            [this] { store_.router().openInChromeProfile(profile_, store::RouterStore::usageOverviewURL); });
    headerRow->addWidget(chrome_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::HLine);
    // This widget and its layout stay for the sheet's lifetime; rebuildContent replaces just the
    // sections inside.
    content_ = new QWidget(scroll);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(20, 20, 20, 20);
    contentLayout_->setSpacing(20);
    scroll->setWidget(content_);
    // The stretch of 1 gives the spare height to the scroll area and keeps the footer at the
    // bottom.
    column->addWidget(scroll, 1);

    checkMessage_ = plainLabel(QString(), this);
    checkMessage_->setContentsMargins(16, 8, 16, 0);
    checkMessage_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(checkMessage_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(9);
    signIn_ = new QPushButton(QStringLiteral("Sign-in instructions"), this);
    signIn_->setToolTip(QStringLiteral("Show the sign-in command for this account"));
    connect(signIn_, &QPushButton::clicked, this, [this] { emit signInRequested(profile_); });
    footer->addWidget(signIn_);
    usageRefresh_ = new agents::ProfileUsageRefreshButton(store_, profile_, this);
    footer->addWidget(usageRefresh_);
    redeem_ = new QPushButton(QStringLiteral("Redeem reset"), this);
    connect(redeem_, &QPushButton::clicked, this, [this] { redeem(profile_.provider, profile_.id); });
    footer->addWidget(redeem_);
    footer->addStretch(1);
    ui::addDoneButton(this, footer);
    column->addLayout(footer);

    auto* tick = new QTimer(this);
    // Countdowns and the freshness of readings change with time alone, without a store signal, so
    // the sheet refreshes itself once a minute.
    tick->setInterval(60 * 1000);
    connect(tick, &QTimer::timeout, this, &RadozuProfileInspector::refresh);
    tick->start();
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &RadozuProfileInspector::refresh);
    connect(&store_.router(), &store::RouterStore::profileChecksChanged, this, &RadozuProfileInspector::refresh);
    // Must come last, since refresh touches the widgets created above.
    refresh();
}

QString RadozuProfileInspector::titleText() const { return qstr(title_->identity().name); }
QString RadozuProfileInspector::subtitleText() const { return subtitle_->text(); }
QWidget* RadozuProfileInspector::refreshButton() const { return usageRefresh_; }

void RadozuProfileInspector::refresh() {
    store::RouterStore& router = store_.router();
    // If the account has left the router's list, the last known copy stays and the sheet goes on
    // showing it.
    if (const ProfileSummary* listed = router.profile(profile_.uniqueKey())) profile_ = *listed;
    // Before the sections are built, so that a read it starts shows as loading.
    followChromeSource();
    // One time value serves the listed rows and the fallback row, so their countdowns are measured
    // from the same moment.
    const std::int64_t now = router.now();
    store::RadozuProfileRow row;
    for (auto& r : router.rows(now))
        if (r.id() == profile_.uniqueKey()) row = std::move(r);
    // When rows did not contain the account, row is still the default one and its id differs. A
    // row is then made from the held profile, so the sections below have something to read.
    if (row.id() != profile_.uniqueKey())
        row = store::RadozuProfileRow::make(profile_, profile_.label, store::providerDisplayName(profile_.provider),
                                            now, std::nullopt, std::nullopt);
    const auto identity = store::ProfileIdentities::of(router.profiles()).identity(profile_);
    title_->setIdentity(identity);
    QStringList subtitle{qstr(store::providerDisplayName(profile_.provider))};
    if (profile_.email) subtitle << qstr(*profile_.email);
    subtitle_->setText(subtitle.join(QStringLiteral(" \u00b7 ")));
    rebuildContent(row);

    const auto& messages = store_.router().profileCheckMessages();
    const auto message = messages.find(profile_.uniqueKey());
    checkMessage_->setVisible(message != messages.end());
    if (message != messages.end()) checkMessage_->setText(qstr(message->second));
    const bool own = !profile_.assignedElsewhere;
    // Signing in is open to a guest too, while redeeming a reset further down is for the owning
    // device only.
    signIn_->setVisible(own || profile_.interactiveGuestAllowed == true);
    usageRefresh_->setProfile(profile_);
    // A local monitor reading is enough to show the button. Without one the account must be owned
    // here, and a claude account must not be monitored elsewhere: an owned codex account shows it,
    // an owned claude account read by another device does not.
    usageRefresh_->setVisible(profile_.localMonitor.has_value() ||
                              (own && !(profile_.provider == "claude" && row.usageIsMonitoredElsewhere())));
    redeem_->setVisible(own && profile_.earnedResetAvailable);
    // The timer or a store signal can refresh during a redemption; without the flag that would
    // enable the button again too early.
    redeem_->setEnabled(!redeeming_);
    // The button stays visible without a mapped folder, and the tooltip then says what is needed.
    const bool chrome = store_.router().chromeProfileFolder(profile_, std::nullopt).has_value();
    chrome_->setEnabled(chrome);
    chrome_->setToolTip(chrome ? QStringLiteral("Open the ChatGPT usage overview in this profile\u2019s Chrome window")
                               : QStringLiteral("Requires a mapped Chrome profile on this computer and a live local connection"));
}

// The browser files are read only for a daemon on this computer, again whenever the account's
// browser fields, the connection or "Check again" change what they would say.
void RadozuProfileInspector::followChromeSource() {
    // Everything that can change the answer of a browser read is gathered for comparison. The
    // client pointer is part of it so that a replaced client counts as a new source even while the
    // connection state looks the same.
    const ChromeSource source{store_.client().get(),
                              store_.connectionState().kind == store::ConnectionBadgeState::Kind::liveSocket,
                              profile_.uniqueKey(), profile_.chromeProfileDirectory, profile_.chromeProfileDir,
                              profile_.email, chromeRefresh_};
    // Most refreshes end here, so a minute tick does not read the browser files again. It also
    // stops a loop: readChromeSetup finishes with refresh, which calls this method once more with
    // an equal source.
    if (chromeSource_ == source) return;
    // Stored before the read starts, because the refresh at the end of the read compares against
    // it.
    chromeSource_ = source;
    chromeSetup_.reset();
    // Raised even when the new source is not local, so an answer still on its way for the old
    // source is dropped on arrival.
    ++chromeGeneration_;
    chromeLoading_ = source.local;
    if (source.local) readChromeSetup();
}

// One redemption at a time: a second press while the first is travelling does nothing.
QCoro::Task<void> RadozuProfileInspector::redeem(std::string provider, std::string id) {
    // The flag is tested and set before the first co_await, so nothing else on this thread can run
    // between the two.
    if (redeeming_) co_return;
    redeeming_ = true;
    redeem_->setEnabled(false);
    // The sheet may be closed while the request is travelling. The pointer turns null then, and no
    // member may be touched after the co_await until it has been checked.
    QPointer<RadozuProfileInspector> self(this);
    QPointer<store::QuorAppStore> store(&store_);
    // Provider and id are parameters by value, so they live in the coroutine and do not depend on
    // profile_, which a refresh may replace meanwhile.
    if (store) co_await store->router().redeemReset(std::move(provider), std::move(id));
    if (!self) co_return;
    // Cleared before refresh, which sets the button's enabled state from it.
    redeeming_ = false;
    refresh();
}

QCoro::Task<void> RadozuProfileInspector::readChromeSetup() {
    // Remembers which source this read belongs to, as the source can change before the answer
    // comes.
    const auto asked = chromeGeneration_;
    QPointer<RadozuProfileInspector> self(this);
    auto reading = store_.router().readChromeSetup(profile_);
    auto setup = co_await std::move(reading);
    // If generation 3 asked and the source has since moved to 4, this answer is dropped.
    // chromeLoading_ is left alone then, because it already describes generation 4.
    if (!self || asked != chromeGeneration_) co_return;
    chromeSetup_ = std::move(setup);
    // Must be cleared before refresh, or the section would be rebuilt with the busy bar and
    // without the setup just stored.
    chromeLoading_ = false;
    refresh();
}

namespace {

QString preferenceText(store::ChromeSetup::Preference preference) {
    using P = store::ChromeSetup::Preference;
    // There is no default label, so a compiler that checks enum switches can point out a new
    // enumerator. unknown leaves the switch and gets the text at the end.
    switch (preference) {
        case P::on: return QStringLiteral("On");
        case P::off: return QStringLiteral("Off");
        case P::unset: return QStringLiteral("No saved preference");
        case P::unknown: break;
    }
    return QStringLiteral("Unreported");
}

QString extensionText(store::ChromeSetup::ExtensionState state) {
    using E = store::ChromeSetup::ExtensionState;
    // installed means the extension is there but its enabled state could not be told; unknown
    // means not even its presence is known.
    switch (state) {
        case E::enabled: return QStringLiteral("Installed \u00b7 enabled in preferences");
        case E::disabled: return QStringLiteral("Installed \u00b7 disabled");
        case E::installed: return QStringLiteral("Installed \u00b7 enablement unknown");
        case E::absent: return QStringLiteral("Not installed");
        case E::unknown: break;
    }
    return QStringLiteral("Unreported");
}

}  // namespace

std::vector<InspectorLine> chromeSetupLines(const store::ChromeSetup& setup, const std::string& provider) {
    // Three states: no value is Unreported, while an explicit false says that no assignment
    // exists.
    const QString driver = !setup.driverAssigned ? QStringLiteral("Unreported")
                           : *setup.driverAssigned ? QStringLiteral("Assigned to account")
                                                   : QStringLiteral("No assignment");
    // The live connection and the website sign-in are Unverified whatever setup holds, since saved
    // settings cannot prove either. The provider changes only the label of the sign-in line.
    return {{QStringLiteral("Chrome profile"), qstr(setup.folder), {}},
            {QStringLiteral("Claude extension"), extensionText(setup.extensionState), {}},
            {QStringLiteral("Claude driver target"), driver, {}},
            {QStringLiteral("Live browser connection"), QStringLiteral("Unverified"), {}},
            {provider == "codex" ? QStringLiteral("ChatGPT website sign-in") : QStringLiteral("Claude website sign-in"),
             QStringLiteral("Unverified"), {}},
            {QStringLiteral("Remote debugging preference"), preferenceText(setup.remoteDebugging),
             QStringLiteral("Saved in Chrome for all profiles in this browser. Live debugger status is unverified.")},
            {QStringLiteral("JavaScript from Apple Events"), preferenceText(setup.appleEvents),
             QStringLiteral("Saved preference for this Chrome profile.")}};
}

// Shows one of four states: not local, setup read, still loading, or read without a result.
// Loading adds no text line, just the busy bar below, and the Check again button is offered in the
// three local states.
void RadozuProfileInspector::addChromeSetupSection() {
    // refresh runs followChromeSource before it builds the sections, so this is the current
    // source.
    const bool local = chromeSource_ && chromeSource_->local;
    std::vector<InspectorLine> lines;
    if (!local)
        lines.push_back({{}, QStringLiteral("Open this profile on its computer to inspect the browser settings."), {}});
    else if (chromeSetup_ && !chromeLoading_)
        lines = chromeSetupLines(*chromeSetup_, profile_.provider);
    else if (!chromeLoading_)
        lines.push_back({{}, QStringLiteral("No confirmed local Chrome assignment"), {}});
    QPushButton* again = nullptr;
    if (local) {
        // Created without a parent; addSection hands it to the section's widget, which then owns
        // it.
        again = new QPushButton(QStringLiteral("Check again"));
        QFont font = again->font();
        font.setPixelSize(calloutPixels);
        again->setFont(font);
        again->setEnabled(!chromeLoading_);
        connect(again, &QPushButton::clicked, this, [this] {
            // The counter is part of ChromeSource, so raising it makes the source differ from the
            // stored one and the next refresh starts a new read, although nothing about the
            // account has changed.
            ++chromeRefresh_;
            refresh();
        });
    }
    QFormLayout* form = addSection(QStringLiteral("Chrome setup"), lines, again);
    if (local && chromeLoading_) {
        // Added straight to the form and not through addSection, so the bar does not appear in
        // shown_.
        auto* busy = ui::busyBar(QStringLiteral("chromeSetupLoading"), QSize(24, 6), form->parentWidget());
        busy->setAccessibleName(QStringLiteral("Checking Chrome setup"));
        busy->show();
        form->addRow(busy);
    }
}

// Lays out one section and returns its form so that callers can add rows of their own. Each line
// takes exactly one form row, and the returned form belongs to the section, so it is valid just
// until the next rebuild.
QFormLayout* RadozuProfileInspector::addSection(const QString& heading, const std::vector<InspectorLine>& lines,
                                                QWidget* headingTool) {
    auto* section = new QWidget(content_);
    auto* form = new QFormLayout(section);
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(8);
    auto* title = ui::asHeading(plainLabel(heading, section));
    QFont headline = title->font();
    headline.setPixelSize(headlinePixels);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    // Title and tool share one row, so the heading is row 0 with or without a tool and the lines
    // start at row 1.
    if (headingTool) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(title, 1);
        headingTool->setParent(section);
        row->addWidget(headingTool, 0, Qt::AlignVCenter);
        form->addRow(row);
    } else {
        form->addRow(title);
    }
    // The heading is recorded as an entry with a label and no value, followed by the lines in the
    // order shown.
    shown_.push_back({heading, {}, {}});
    for (const auto& line : lines) {
        auto* value = plainLabel(line.value, section);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (!line.help.isEmpty()) value->setToolTip(line.help);
        // Style is honoured only for lines without a label. Among these, callout alone keeps the
        // normal text colour, and body alone keeps the normal size.
        if (line.label.isEmpty()) {
            if (line.style != InspectorTextStyle::callout) value->setForegroundRole(QPalette::PlaceholderText);
            if (line.style != InspectorTextStyle::body) {
                QFont font = value->font();
                // Only captionSecondary gets 10 pixels; callout and calloutSecondary get 12.
                font.setPixelSize(line.style == InspectorTextStyle::captionSecondary ? captionPixels : calloutPixels);
                value->setFont(font);
            }
            form->addRow(value);
        } else {
            form->addRow(plainLabel(line.label, section), value);
        }
        shown_.push_back(line);
    }
    contentLayout_->addWidget(section);
    return form;
}

void RadozuProfileInspector::rebuildContent(const store::RadozuProfileRow& row) {
    // Deleting a layout item does not delete its widget, so both are deleted. For the stretch at
    // the end widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // addSection only appends, so without this the lines of earlier rebuilds would pile up.
    shown_.clear();
    addSection(QStringLiteral("Availability"), availabilityLines(row));
    addChromeSetupSection();
    // Kept in a variable because the position of the note in this list gives the row for the
    // button below.
    const auto usageShown = usageLines(row, hasLocalMonitorReadings(store_));
    QFormLayout* usage = addSection(QStringLiteral("Provider usage"), usageShown);
    // Offers not checked lately can be looked up on the provider's usage page, in the
    // account's own browser profile; the button follows the note that says so.
    const auto note = std::find_if(usageShown.begin(), usageShown.end(), [](const InspectorLine& l) {
        return l.style == InspectorTextStyle::captionSecondary;
    });
    if (note != usageShown.end() && row.profile.provider == "claude" &&
        store_.router().chromeProfileFolder(row.profile, std::nullopt)) {
        // The note follows the four fixed usage lines, so its index is 4 and its form row is 5;
        // the button goes in at 4 + 2 = 6, right below it.
        auto* offers = new QPushButton(ui::symbolIcon(QStringLiteral("arrow.up.right.square")),
                                       QStringLiteral("View offers in Claude Usage"), usage->parentWidget());
        connect(offers, &QPushButton::clicked, this,
                [this] { store_.router().openInChromeProfile(profile_, std::string(claudeUsageURL)); });
        // The heading is row 0, each line one row after it.
        usage->insertRow(static_cast<int>(note - usageShown.begin()) + 2, offers);
    }
    addSection(QStringLiteral("Recent session output"), outputLines(row.profile));
    if (!row.profile.qualifiedModels.empty()) {
        std::vector<InspectorLine> models;
        for (const auto& model : row.profile.qualifiedModels) models.push_back({{}, qstr(model), {}});
        addSection(QStringLiteral("Qualified models"), models);
    }
    // Takes the spare height so that short sections stay at the top; the next rebuild removes it
    // with the rest.
    contentLayout_->addStretch(1);
}

}  // namespace quorlex::router
