/*
 * Presents a session as a strip that rearranges itself to the width it is given. Changes to the
 * record, the store, the companions or the account evidence lead to refresh, which fills the parts
 * and ends in arrange. That measures the candidate layouts by really restyling the readout and the
 * toolbar, then hands the chosen one to place, which refills the two rows and fixes the height.
 * Measuring leaves the parts in the last style tried, so a placement has to follow it. The readout
 * works alike on its own scale: it keeps the last session and style and redraws all its parts from
 * them.
 */
#include "agents/InspectorHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/AccountProviderGlyph.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/SessionAccountEvidence.hpp"
#include "agents/SessionCloseConfirmation.hpp"
#include "agents/SessionBrowserControl.hpp"
#include "agents/SessionReadout.hpp"
#include "agents/SidebarEditableTitle.hpp"
#include "model/ProductNames.hpp"
#include "store/StoreContinuations.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "ui/Colors.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

// The colour is taken by palette role, not stored, so the label follows a palette change by
// itself.
QLabel* secondaryLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(ui::uiFont(11, QFont::Medium));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Empties a row without deleting its widgets.
void clearRow(QLayout* row) {
    while (QLayoutItem* item = row->takeAt(0)) delete item;
}

// What QBoxLayout needs for these widths: the hidden and the spacers take no spacing.
int rowWidth(std::initializer_list<int> widths, int spacing) {
    // Widths 100, 0 and 50 with spacing 8 give 150 + 8 = 158: the zero width adds neither itself
    // nor a gap.
    int total = 0, shown = 0;
    for (const int w : widths) {
        if (w <= 0) continue;
        total += w;
        ++shown;
    }
    // With nothing shown the gap count would be -1 and the width negative, hence the floor at 0.
    return total + spacing * std::max(0, shown - 1);
}

// Asks isHidden, not isVisible: a part whose window is not on screen yet is not visible but still
// needs its room. A null widget counts as 0.
int shownWidth(const QWidget* widget) { return widget && !widget->isHidden() ? widget->sizeHint().width() : 0; }

}  // namespace

// A device id that is not in the list counts as not paired, so an empty list gives false for every
// session.
bool isOnPairedDevice(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices) {
    return std::any_of(devices.begin(), devices.end(), [&](const DeviceSummary& d) {
        return d.id == session.deviceId && !d.isLocal;
    });
}

bool isPairedShell(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices) {
    return session.kind == SessionKind::shell && isOnPairedDevice(session, devices);
}

// A title of nothing but spaces is trimmed to empty and gets the placeholder too.
QString inspectorTitle(const SessionSnapshot& session) {
    const QString title = QString::fromStdString(session.title).trimmed();
    return title.isEmpty() ? QObject::tr("Untitled session") : title;
}

// The parts are created once and stay in the row for good; refresh only fills them and shows or
// hides them. A hidden part takes neither width nor spacing in the row.
HeaderReadout::HeaderReadout(QWidget* parent)
    : QWidget(parent),
      hostBadge_(new ui::DeviceBadge(QString(), std::nullopt, this)),
      hostSymbol_(new QLabel(this)),
      statusIcon_(new SessionStatusIcon(this)),
      status_(new QLabel(this)),
      questions_(new QLabel(this)),
      draft_(new QLabel(this)),
      account_(new QLabel(this)),
      model_(secondaryLabel(this)),
      effort_(secondaryLabel(this)),
      modelSymbol_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(hostBadge_);
    row->addWidget(hostSymbol_);
    status_->setFont(ui::uiFont(11, QFont::Medium));
    questions_->setFont(ui::uiFont(11, QFont::Medium));
    // The icon sits 3 points before its word, as one status element.
    auto* status = new QHBoxLayout;
    status->setSpacing(3);
    status->addWidget(statusIcon_);
    status->addWidget(status_);
    row->addLayout(status);
    const QString unsent = tr(draftMarkerText);
    draft_->setToolTip(unsent);
    draft_->setAccessibleName(unsent);
    for (QWidget* part : {static_cast<QWidget*>(draft_), static_cast<QWidget*>(questions_),
                          static_cast<QWidget*>(account_),
                          static_cast<QWidget*>(model_), static_cast<QWidget*>(effort_),
                          static_cast<QWidget*>(modelSymbol_)})
        row->addWidget(part);
}

// Keeps copies of the session, the identity and the host, so that a later change of style can
// redraw without the caller. The source is kept as a bare pointer: its text must stay alive as
// long as the readout may redraw.
void HeaderReadout::setSession(const SessionSnapshot& session, std::optional<store::ProfileIdentity> identity,
                               std::optional<ReadoutHost> host, const char* source) {
    session_ = session;
    identity_ = std::move(identity);
    source_ = source;
    host_ = std::move(host);
    refresh();
}

// The header calls this for each layout it measures, so an unchanged style must cost nothing.
// Before the first session the style is only remembered, and setSession then draws with it.
void HeaderReadout::setStyle(HeaderReadoutStyle style) {
    if (style_ == style) return;
    style_ = style;
    refresh();
}

void HeaderReadout::refresh() {
    if (!session_) return;
    const SessionSnapshot& s = *session_;
    const SessionActivity activity(s);
    const HeaderReadoutText text = headerReadoutText(activity, style_);
    const QString phaseTitle = QString::fromUtf8(SessionActivity::title(activity.phase));
    const QColor colour =
        ui::ThemeColor::named(phaseColor(activity.phase)).resolve(ui::Theme::shared().appearance());
    const qreal ratio = devicePixelRatioF();
    // The host leads the line: its badge, or in the icon style the computer symbol.
    const bool iconOnly = style_ == HeaderReadoutStyle::iconHeader;
    // At most one of the two shows: the badge and the symbol both need a host, and the style
    // decides between them.
    hostBadge_->setVisible(host_ && !iconOnly);
    hostSymbol_->setVisible(host_ && iconOnly);
    if (host_) {
        // Both host parts get their texts whatever the style, while the symbol is drawn only in
        // the style that shows it; a change of style comes back through here.
        hostBadge_->setShortName(host_->shortName, host_->tip());
        const QString device = tr("Device, %1").arg(host_->deviceName);
        hostBadge_->setAccessibleName(device);
        hostSymbol_->setAccessibleName(device);
        hostSymbol_->setToolTip(host_->tip());
        if (iconOnly)
            hostSymbol_->setPixmap(ui::symbolPixmap(QStringLiteral("desktopcomputer"), 12,
                                                    palette().color(QPalette::PlaceholderText), ratio));
    }
    statusIcon_->setPhase(activity.phase, colour);
    const QString detail = sessionStatusDetail(s, activity);
    statusIcon_->setToolTip(detail);
    status_->setText(text.status);
    status_->setVisible(!text.status.isEmpty());
    // The tint goes on a copy of the label's own palette, so its other colours are kept.
    QPalette tinted = status_->palette();
    tinted.setColor(QPalette::WindowText, colour);
    status_->setPalette(tinted);
    // The full phase title is given to assistive tools even when the style shortens or drops the
    // visible word.
    status_->setAccessibleName(phaseTitle);
    status_->setAccessibleDescription(detail);
    status_->setToolTip(detail);
    draft_->setVisible(s.hasTerminalDraft);
    if (s.hasTerminalDraft)
        draft_->setPixmap(ui::symbolPixmap(QString::fromLatin1(draftMarkerSymbol), 13,
                                           palette().color(QPalette::PlaceholderText), ratio));
    // Questions waiting beside a prompt that does not ask already.
    const bool asks = activity.pendingQuestionCount && activity.phase != SessionActivity::Phase::input;
    questions_->setVisible(asks);
    if (asks) {
        const QString count = questionCountText(*activity.pendingQuestionCount);
        // Only the full header style spells the count out; the tighter ones show the bare number
        // and leave the wording to the tooltip and the accessible name.
        questions_->setText(style_ == HeaderReadoutStyle::header ? count
                                                                  : QString::number(*activity.pendingQuestionCount));
        QPalette orange = questions_->palette();
        orange.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::orange));
        questions_->setPalette(orange);
        questions_->setAccessibleName(questionsAwaitingText(*activity.pendingQuestionCount));
        questions_->setToolTip(questionsTip(*activity.pendingQuestionCount));
    }
    const auto account = readoutAccount(s, identity_, source_);
    account_->setVisible(account.has_value());
    if (account) {
        // A known identity gets its own glyph; without one the provider's mark is drawn in the
        // muted colour, so the two cases look different.
        account_->setPixmap(account->identity
                                ? accounts::accountGlyphPixmap(*account->identity, 19, ratio)
                                : accounts::unconfirmedProviderPixmap(
                                      account->provider, palette().color(QPalette::PlaceholderText), ratio));
        account_->setToolTip(account->tip);
        account_->setAccessibleName(account->tip);
    }
    model_->setText(text.model);
    model_->setVisible(!text.model.isEmpty());
    const QString modelTip = sessionModelTip(activity);
    if (activity.model) model_->setAccessibleName(QString::fromStdString(*activity.model));
    model_->setToolTip(modelTip);
    effort_->setText(text.effort);
    effort_->setVisible(!text.effort.isEmpty());
    // An absent effort clears the tooltip, and with it the accessible name below, so nothing is
    // left over from an earlier session.
    effort_->setToolTip(activity.effort ? effortDescription(activity) : QString());
    effort_->setAccessibleName(effort_->toolTip());
    modelSymbol_->setVisible(text.modelSymbol);
    if (text.modelSymbol) {
        const QString& tip = modelTip;
        modelSymbol_->setPixmap(
            ui::symbolPixmap(QStringLiteral("cpu"), 12, palette().color(QPalette::PlaceholderText)));
        modelSymbol_->setAccessibleName(tip);
        modelSymbol_->setToolTip(tip);
    }
    // A nested row keeps its measured width until invalidated, and the header measures each
    // layout right after restyling.
    for (auto* nested : findChildren<QLayout*>()) nested->invalidate();
}

// Members are initialised in the order the class declares them, and some are built from others:
// the browser control needs session_ and tools_, and the companion icon needs its button. Keep
// that order when adding a part.
InspectorHeader::InspectorHeader(store::QuorAppStore& store, CompanionTerminals& companions,
                                 SessionSnapshot session, AgentSidebarPreferences* preferences,
                                 QWidget* parent)
    : QWidget(parent),
      store_(store),
      companions_(companions),
      session_(std::move(session)),
      top_(new QHBoxLayout),
      bottom_(new QHBoxLayout),
      title_(new EditableAgentTitle(preferences, this)),
      readout_(new HeaderReadout(this)),
      viewOnly_(new QLabel(this)),
      tools_(new QWidget(this)),
      browser_(new SessionBrowserControl(store, session_, tools_)),
      evidence_(new SessionAccountEvidence(store, this)),
      companion_(new QToolButton(tools_)),
      companionIcon_(new ui::SessionToolbarIcon(QStringLiteral("terminal"), true, false, companion_)),
      close_(new QToolButton(tools_)) {
    setObjectName(QStringLiteral("inspectorHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(headerSidePadding, 0, headerSidePadding, 0);
    rows->setSpacing(headerRowGap);
    // Any width is taken: below the roomiest layouts' needs the header rearranges itself.
    rows->setSizeConstraint(QLayout::SetNoConstraint);
    // Rows of one widget: moving a part between them never reparents it.
    rows->addLayout(top_);
    rows->addLayout(bottom_);
    bottom_->setSpacing(headerBottomRowSpacing);
    title_->button().setFont(ui::uiFont(13, QFont::DemiBold));
    viewOnly_->setFont(ui::uiFont(11));
    viewOnly_->setPixmap(
        ui::symbolPixmap(QStringLiteral("eye"), 12, palette().color(QPalette::PlaceholderText)));
    viewOnly_->setAccessibleName(tr("View only"));
    // The tool buttons share one container, so the layouts measure and move them as a single part.
    auto* buttons = new QHBoxLayout(tools_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(headerToolSpacing);
    buttons->addWidget(browser_);
    companion_->setCheckable(true);
    companion_->setAutoRaise(true);
    // The glyph on its tinted cell is the button's face; the button adds no frame of its own.
    companion_->setFixedSize(companionIcon_->sizeHint());
    companion_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    companion_->setAccessibleName(tr("Companion terminal"));
    buttons->addWidget(companion_);
    close_->setAutoRaise(true);
    close_->setIcon(ui::symbolIcon(QStringLiteral("xmark")));
    close_->setIconSize(QSize(11, 11));
    close_->setFixedSize(24, 24);
    buttons->addWidget(close_);
    // The handlers read session_ when clicked, so they act on the record last set and need no new
    // connection when it changes.
    connect(companion_, &QToolButton::clicked, this, [this] {
        companions_.toggle(session_, store_);
    });
    connect(close_, &QToolButton::clicked, this, [this] {
        SessionCloseConfirmation::ask(this, store_, session_, title_->title().toStdString());
    });
    connect(&companions_, &CompanionTerminals::changed, this, &InspectorHeader::refresh);
    connect(evidence_, &SessionAccountEvidence::changed, this, &InspectorHeader::refresh);
    connect(&store_.agents().sessionBrowser(), &store::SessionBrowser::choiceChanged, this,
            &InspectorHeader::refresh);
    // Snapshots may change for reasons that do not concern this strip, so these two signals go
    // through a comparison of the host first instead of straight to refresh.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &InspectorHeader::followHost);
    connect(&store_.agents(), &store::AgentsStore::remoteAccessChanged, this, &InspectorHeader::followHost);
    followLayout();
    refresh();
}

void InspectorHeader::setSession(SessionSnapshot session) {
    // Typing and output seldom change what the header shows: a refresh would lay out and
    // repaint the whole strip for each echo.
    const bool terminalOnly = session.sameApartFromTerminal(session_);
    // The comparison above must come before this move, which overwrites the record it compares
    // with. The browser control is handed the new record even when the rest is skipped.
    session_ = std::move(session);
    browser_->setSession(session_);
    // Skipping needs both: the records differ in terminal matters only, and everything read from
    // elsewhere equals what the last refresh showed.
    if (terminalOnly && face_ && face() == *face_) return;
    refresh();
}

// Gathers by value what refresh reads beyond the record. Anything new that refresh shows from the
// store or the activity belongs here too, or setSession may skip the refresh that would show it.
InspectorHeader::Face InspectorHeader::face() {
    const SessionSnapshot& anchor = store_.continuations().projectAnchor(session_);
    const auto& devices = store_.snapshot().devices;
    const SessionActivity activity(session_);
    return Face{activity.phase,
                activity.pendingQuestionCount,
                activity.model,
                activity.effort,
                anchor.id,
                anchor.title,
                anchor.conversationTitle,
                anchor.project,
                evidence_->evidence(session_),
                readoutHost(session_, deviceBadgeSource(store_)),
                isPairedShell(session_, devices) ? std::optional(sessionHostName(session_, devices))
                                                 : std::nullopt,
                companions_.isShown(session_.id),
                store_.agents().sessionCloseBlocker(session_)};
}

void InspectorHeader::followHost() {
    // Compares with the host the readout was last given, so a change of the badge's texts is
    // noticed although the session is the same.
    if (readoutHost(session_, deviceBadgeSource(store_)) != readout_->host()) refresh();
}

void InspectorHeader::setPreferences(AgentSidebarPreferences* preferences) {
    if (title_->preferences() == preferences) return;
    // Drops every connection from the old preferences to this header; otherwise a rename there
    // would go on rearranging a title that no longer uses them.
    if (auto* old = title_->preferences()) disconnect(old, nullptr, this, nullptr);
    title_->setPreferences(preferences);
    // Must come after the title has the new preferences, since followLayout reads them from the
    // title.
    followLayout();
    arrange();
}

void InspectorHeader::followLayout() {
    // A rename changes the title's width.
    if (auto* preferences = title_->preferences())
        connect(preferences, &AgentSidebarPreferences::layoutChanged, this,
                &InspectorHeader::arrange);
}

// The header takes the toolbar over: it becomes a child, and a replaced one is deleted here.
// Passing null removes the toolbar, and the same pointer again does nothing.
void InspectorHeader::setReaderToolbar(HeaderToolbar* toolbar) {
    if (toolbar_ == toolbar) return;
    if (toolbar_) toolbar_->deleteLater();
    toolbar_ = toolbar;
    if (toolbar_) toolbar_->setParent(this);
    arrange();
}

void InspectorHeader::refresh() {
    // Remembered first, as the state that setSession compares the next record against.
    face_ = face();
    // A continued project keeps the name and identity of the run it started under.
    title_->setSession(store_.continuations().projectAnchor(session_));
    // Evidence for other sessions is dropped, as the header shows a single one.
    evidence_->keepOnly([this](const std::string& id) { return id == session_.id; });
    const auto evidence = evidence_->evidence(session_);
    // Without evidence the readout gets no identity and the plain source text, so the account is
    // not presented as confirmed by something else.
    readout_->setSession(session_, evidence ? std::optional(evidence->identity) : std::nullopt,
                         readoutHost(session_, deviceBadgeSource(store_)),
                         evidence ? store::SessionProfileEvidence::text(evidence->source) : "Current session");
    const auto& devices = store_.snapshot().devices;
    const bool paired = isPairedShell(session_, devices);
    viewOnly_->setVisible(paired);
    if (paired) {
        const QString hint = tr("View only. Open this session on %1 to type.")
                                 .arg(sessionHostName(session_, devices));
        viewOnly_->setToolTip(hint);
        viewOnly_->setAccessibleDescription(hint);
    }
    const bool companionShell = CompanionTerminals::isCompanionShell(session_);
    // A session that is itself a companion shell gets no toggle for one.
    companion_->setVisible(!companionShell);
    const bool shown = companions_.isShown(session_.id);
    {
        // setChecked emits toggled, which would announce a state merely read back as if it had
        // just been switched. The blocker ends with this scope, so later clicks are heard.
        const QSignalBlocker quiet(companion_);
        companion_->setChecked(shown);
    }
    companionIcon_->setSelected(shown);
    companion_->setAccessibleDescription(shown ? tr("Shown") : tr("Hidden"));
    companion_->setToolTip(shown ? tr("Hide companion terminal (Ctrl+D)")
                                 : tr("Show companion terminal (Ctrl+D)"));
    close_->setVisible(session_.isOpen());
    // What keeps this window from closing the session is said on the button it disables.
    const auto blocker = store_.agents().sessionCloseBlocker(session_);
    close_->setEnabled(!blocker);
    close_->setToolTip(blocker ? QString::fromStdString(*blocker) : tr("Close session\u2026"));
    // Uses the title as the title widget gives it, so this has to follow the setSession call on it
    // above.
    close_->setAccessibleName(tr("Close %1").arg(title_->title()));
    // Comes last because the texts and visibilities set above change the widths that arrange
    // measures.
    arrange();
}

// A natural width of 240 with a maximum of 180 gives 180; a title of 120 stays 120, and without a
// maximum the natural width stands.
int InspectorHeader::titleWidth(std::optional<int> maximum) const {
    const int natural = title_->naturalWidth();
    return maximum ? std::min(natural, *maximum) : natural;
}

// Asking for a width switches the toolbar to that form, since its size hint depends on it. No
// toolbar needs no width.
int InspectorHeader::toolbarWidth(bool iconsOnly) {
    if (!toolbar_) return 0;
    toolbar_->setIconsOnly(iconsOnly);
    return toolbar_->sizeHint().width();
}

int InspectorHeader::neededWidth(std::size_t index) {
    const InspectorHeaderLayout& layout = inspectorHeaderLayouts().at(index);
    // The style must be set before the readout is measured below. An index beyond the table throws
    // from at().
    readout_->setStyle(layout.readout);
    // For example, a title of 120, a readout of 90, tools of 80, no marker, no toolbar and spacing
    // 10 need 290 + 2 * 10 = 310, plus the padding on both sides.
    return 2 * headerSidePadding +
           rowWidth({titleWidth(layout.titleMaximum), readout_->sizeHint().width(),
                     shownWidth(viewOnly_), toolbarWidth(layout.toolbarIconsOnly),
                     tools_->sizeHint().width()},
                    layout.spacing);
}

void InspectorHeader::arrange() {
    // Placing fixes the height, which can send a resize event straight back here. The flag stops
    // that nested call from rebuilding the rows while they are being filled.
    if (arranging_) return;
    arranging_ = true;
    std::array<int, headerRowLayoutCount> needed{};
    // Measured afresh each time, since the title, the readout and the toolbar can all have changed
    // since the last call.
    for (std::size_t i = 0; i < needed.size(); ++i) needed[i] = neededWidth(i);
    place(fittingHeaderLayout(width(), needed));
    arranging_ = false;
}

void InspectorHeader::place(std::size_t index) {
    const InspectorHeaderLayout& layout = inspectorHeaderLayouts().at(index);
    shown_ = index;
    // Both rows are emptied before either is filled, because a part may move from one to the
    // other. The struts and stretches go as well and are added anew below.
    clearRow(top_);
    clearRow(bottom_);
    readout_->setStyle(layout.readout);
    const int available = width() - 2 * headerSidePadding;
    int title = titleWidth(layout.titleMaximum);
    top_->setSpacing(layout.spacing);
    if (!layout.twoRows) {
        // In one row the form of the toolbar is part of the layout; in two rows it is worked out
        // from the room left beside the readout.
        toolbarIconsOnly_ = layout.toolbarIconsOnly;
        top_->addStrut(headerRowHeight);
        top_->addWidget(title_);
        top_->addWidget(readout_);
        top_->addWidget(viewOnly_);
        top_->addStretch(1);
        if (toolbar_) top_->addWidget(toolbar_);
        top_->addWidget(tools_);
        // The second row is empty here, and without its margins it asks for no height.
        bottom_->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(headerRowHeight);
    } else {
        top_->addStrut(headerTopRowHeight);
        // The tools keep their width and the title takes what is left: 200 available, tools of 80
        // and spacing 10 leave it at most 110. When the tools alone fill the row, the floor keeps
        // the limit at 0.
        title = std::max(0, std::min(title, available - tools_->sizeHint().width() - layout.spacing));
        top_->addWidget(title_);
        top_->addStretch(1);
        top_->addWidget(tools_);
        bottom_->addWidget(readout_);
        bottom_->addWidget(viewOnly_);
        bottom_->addStretch(1);
        // The full toolbar when it fits beside the readout, else its icons.
        toolbarIconsOnly_ =
            !toolbar_ || rowWidth({readout_->sizeHint().width(), shownWidth(viewOnly_),
                                   toolbarWidth(false)},
                                  headerBottomRowSpacing) > available;
        if (toolbar_) bottom_->addWidget(toolbar_);
        bottom_->setContentsMargins(0, 0, 0, headerBottomPadding);
        // The second row is as tall as its tallest shown part: a readout of 16 beside a toolbar of
        // 24 gives 24. A hidden marker or an absent toolbar counts as 0.
        const int below = std::max({readout_->sizeHint().height(), shownWidth(viewOnly_) ? viewOnly_->sizeHint().height() : 0,
                                    toolbar_ ? toolbar_->sizeHint().height() : 0});
        setFixedHeight(headerTopRowHeight + headerRowGap + below + headerBottomPadding);
    }
    // Measuring may have left the toolbar in the other form, so the chosen one is set again at the
    // end.
    if (toolbar_) toolbar_->setIconsOnly(toolbarIconsOnly_);
    title_->setWidthLimit(title);
    // The size hints return the current height, so the surrounding layout has to be told to ask
    // again.
    updateGeometry();
}

// The height is fixed by the layout shown; any width will do.
QSize InspectorHeader::sizeHint() const {
    // The width is only a preference, while the height is the one place fixed last.
    return {300, height()};
}

QSize InspectorHeader::minimumSizeHint() const {
    // A minimum width of 0 lets the parent squeeze the strip below what its parts need, which is
    // when the tighter layouts come into use.
    return {0, height()};
}

void InspectorHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Runs for height changes too, including those the header causes itself; the guard in arrange
    // ends these at once.
    arrange();
}

}  // namespace quorlex::agents
