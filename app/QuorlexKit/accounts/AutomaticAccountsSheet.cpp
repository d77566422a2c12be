// The automatic accounts sheet: its content from the store, and the two changes it makes.
#include "accounts/AutomaticAccountsSheet.hpp"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/FontSizes.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/Theme.hpp"

namespace quorlex::accounts {

namespace {

using store::ConnectionBadgeState;

// Picks the sentence that stands in for the account list. A live socket reaches this function only
// when the policy carries no automation block, because of() shows the accounts otherwise, so its
// advice is to update rather than to connect. The disconnected case breaks out to the final
// return, which also catches a value outside the enum.
std::string sentenceFor(const ConnectionBadgeState& connection) {
    switch (connection.kind) {
        case ConnectionBadgeState::Kind::liveSocket:
            return "Update the Radozu on this Mac to manage automatic accounts.";
        case ConnectionBadgeState::Kind::remoteHTTP:
            return "Open QUOR on the Mac that owns these accounts to manage automatic routing.";
        case ConnectionBadgeState::Kind::offlineDemo:
            return "Connect to your local Radozu to choose accounts.";
        case ConnectionBadgeState::Kind::disconnected:
            break;
    }
    return "Connect to the local Radozu to manage accounts.";
}

// The optional flags are compared with true, so an unset flag counts as a no. An account assigned
// elsewhere that allows guests is described by its local sign-in; the rest are described by
// provider, and a provider other than "claude" reads "Codex".
std::string subtitleFor(const ProfileSummary& p) {
    if (p.assignedElsewhere && p.interactiveGuestAllowed == true)
        return p.personalSignedIn == true ? "Local chat" : "Local chat needs sign-in";
    return p.provider == "claude" ? "Claude Code" : "Codex";
}

// The order of the tests matters: a managed entry settles the caption before exclusions are looked
// at. An expiry equal to now is already over, so with expiresAt 100 the caption is empty at 99 and
// "Paused" at 100. An account without an entry gets a caption only when exclusions are supported
// and it is not excluded, which means that it should be in rotation but has no slot yet.
std::string captionFor(const ProfileSummary& p, const ManagedAccount* entry, bool exclusions,
                       bool excluded, std::int64_t now) {
    if (entry) return entry->expiresAt && now >= *entry->expiresAt ? "Paused" : "";
    if (!exclusions || excluded) return "";
    return store::isSignedInForRotation(p) ? "Waiting for slot" : "Needs sign-in";
}

// A pixel size of 0 keeps the font the label starts with. Font and palette are copied, changed and
// set back, because Qt hands them out as const references.
QLabel* plainLabel(const std::string& text, QWidget* parent, bool secondary = false,
                   qreal pixels = 0) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // Labels and ids come from the daemon: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (pixels > 0) {
        QFont font = label->font();
        ui::setFontPixels(font, pixels);
        label->setFont(font);
    }
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::secondary));
        label->setPalette(palette);
    }
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

// Builds the content without touching the store or any widget, so the same connection, snapshot
// and time can be checked without a sheet. Accounts from the policy and profiles from the snapshot
// are matched by key, which relies on accountKey() and uniqueKey() giving the same text for the
// same account.
AutomaticAccountsContent AutomaticAccountsContent::of(const ConnectionBadgeState& connection,
                                                      const StateSnapshot& snapshot,
                                                      std::int64_t now) {
    AutomaticAccountsContent out;
    const auto& automation = snapshot.policy.automation;
    // Both conditions are needed: the code below dereferences automation. On this early return the
    // rows stay empty, and the filled sentence is what tells render() not to build the accounts
    // section.
    if (connection.kind != ConnectionBadgeState::Kind::liveSocket || !automation) {
        out.sentence = sentenceFor(connection);
        return out;
    }
    const auto managed = store::retainedAccounts(automation->profiles, snapshot.profiles, now);
    std::set<std::string> managedKeys;
    for (const auto& a : managed) managedKeys.insert(store::accountKey(a.provider, a.id));
    out.exclusions = store::radozuSupportsProfileExclusions(snapshot);
    const auto excluded = store::accountKeys(store::derivedExclusions(
        snapshot.profiles, automation->profiles, automation->excludedProfiles));

    // This is the exact opposite of the "Paused" test in captionFor(), so an account is never
    // counted as enabled while its row says paused. With expiries of none, 90 and 110 at now =
    // 100, the count is 2.
    const auto enabled = std::count_if(managed.begin(), managed.end(), [now](const auto& a) {
        return !a.expiresAt || *a.expiresAt > now;
    });
    out.countLine = std::to_string(enabled) + " accounts enabled on this Mac.";
    out.description =
        out.exclusions
            ? "Signed-in accounts join automatically. Turn one off to keep it out of rotation."
            : "QUOR chooses among these accounts for new work and usage-limit recovery. You can "
              "launch a session manually with any connected account.";
    // The button appears only when there is an exclusion to undo and the router understands
    // exclusions.
    out.showsIncludeAll = out.exclusions && !excluded.empty();

    for (const auto& p : snapshot.profiles) {
        const std::string key = p.uniqueKey();
        const bool guest = p.interactiveGuestAllowed == true;
        // A profile assigned elsewhere is listed only if it allows guests and is either signed in
        // locally or already managed. The managed case keeps a row on screen for an account that
        // is in rotation but has lost its local sign-in, so it can still be switched off.
        if (p.assignedElsewhere && !(guest && (p.personalSignedIn == true || managedKeys.contains(key))))
            continue;
        const auto found = std::find_if(managed.begin(), managed.end(), [&](const auto& a) {
            return store::accountKey(a.provider, a.id) == key;
        });
        // The pointer leads into managed, which is const and outlives the loop, so it stays valid
        // for the caption and the switch state below.
        const ManagedAccount* entry = found == managed.end() ? nullptr : &*found;
        const bool isExcluded = excluded.contains(key);
        AutomaticAccountRow row;
        row.key = key;
        row.title = p.label.empty() ? p.id : p.label;
        row.subtitle = subtitleFor(p);
        row.caption = captionFor(p, entry, out.exclusions, isExcluded, now);
        // With exclusions, being in rotation is the default: an account still waiting for a slot
        // shows as on. Without them, only an account with a managed entry is on.
        row.on = out.exclusions ? !isExcluded : entry != nullptr;
        row.profile = p;
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Four rows need 4 × 46 = 184 and fit; five would need 230, so the list stops at 196 and scrolls.
// The row height serves this estimate only, since the row widgets are not forced to it.
int AutomaticAccountsContent::listHeight() const {
    return std::min(rowHeight * static_cast<int>(rows.size()), listHeightCap);
}

// ---- The sheet ------------------------------------------------------------------------------

AutomaticAccountsSheet::AutomaticAccountsSheet(store::QuorAppStore& store, QWidget* parent)
    : QDialog(parent), store_(store), clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {
    setWindowTitle(QStringLiteral("Automatic routing"));
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* title = plainLabel("Automatic routing", this);
    QFont heading = title->font();
    ui::setFontPixels(heading, 15);
    heading.setWeight(QFont::DemiBold);
    title->setFont(heading);
    layout->addWidget(title);

    // The slot keeps the changing section between the title and the divider, however often
    // render() replaces it. It and the issue label must exist before the first render() at the end
    // of this constructor.
    sectionSlot_ = new QVBoxLayout;
    sectionSlot_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(sectionSlot_);
    layout->addWidget(divider(this));

    issueLabel_ = plainLabel("", this, true, 12);
    issueLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(issueLabel_);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* done = new ui::ModalActionButton(QStringLiteral("Done"), ui::ModalKey::dismiss,
                                           ui::ModalButtonRole::none, this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(done);
    layout->addLayout(bottom);

    // The sheet is the context object of both connections, so they end when it is destroyed. A
    // router reply becomes visible through these, not through the switch that asked for it.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, [this] { render(); });
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] { render(); });
    render();
}

void AutomaticAccountsSheet::setClock(std::function<std::int64_t()> clock) {
    clock_ = std::move(clock);
    render();
}

// Rebuilds the whole section from the store each time, so a switch shows the store's state and not
// the last click. It may run in the middle of a change, when changing_ keeps the new controls
// disabled.
void AutomaticAccountsSheet::render() {
    content_ = AutomaticAccountsContent::of(store_.connectionState(), store_.snapshot(), clock_());
    // The old section may hold the checkbox or button whose click led here, so it is freed later
    // from the event loop. Hiding it first takes it out of view and out of the layout's space at
    // once.
    if (section_) {
        section_->hide();
        section_->deleteLater();
    }
    // These pointed into the section being discarded. Clearing them makes the accessors return
    // null, or an empty list, for controls that the new section does not have.
    sentence_ = nullptr;
    includeAll_ = nullptr;
    list_ = nullptr;
    switches_.clear();
    if (!content_.sentence.empty()) {
        sentence_ = plainLabel(content_.sentence, this);
        section_ = sentence_;
    } else {
        section_ = accountsSection();
    }
    sectionSlot_->addWidget(section_);
    issueLabel_->setText(QString::fromStdString(issue_.value_or("")));
    issueLabel_->setVisible(issue_.has_value());
}

QWidget* AutomaticAccountsSheet::accountsSection() {
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(plainLabel(content_.countLine, section));
    layout->addWidget(plainLabel(content_.description, section, true));
    if (content_.showsIncludeAll) {
        includeAll_ = new QPushButton(QStringLiteral("Include all eligible accounts"), section);
        includeAll_->setEnabled(!changing_);
        connect(includeAll_, &QPushButton::clicked, this, [this] { includeAll(); });
        layout->addWidget(includeAll_, 0, Qt::AlignLeft);
    }
    // With no rows the function returns before a scroll area is made, so list_ stays null.
    if (content_.rows.empty()) {
        auto* empty = plainLabel("Add a profile in Radozu to choose it here.", section);
        empty->setContentsMargins(0, 6, 0, 6);
        layout->addWidget(empty);
        return section;
    }
    list_ = new QScrollArea(section);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFixedHeight(content_.listHeight());
    auto* rows = new QWidget(list_);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (const auto& r : content_.rows) {
        rowsLayout->addWidget(row(r));
        rowsLayout->addWidget(divider(rows));
    }
    // Takes up spare height, so that the rows stay at the top when they are shorter than the list.
    rowsLayout->addStretch();
    list_->setWidget(rows);
    layout->addWidget(list_);
    return section;
}

// The widget starts without a parent and gets one when accountsSection() adds it to the rows
// layout. Its object name is the account key.
QWidget* AutomaticAccountsSheet::row(const AutomaticAccountRow& r) {
    auto* widget = new QWidget;
    widget->setObjectName(QString::fromStdString(r.key));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 6, 0, 6);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(plainLabel(r.title, widget));
    names->addWidget(plainLabel(r.subtitle, widget, true, 11));
    layout->addLayout(names);
    layout->addStretch();
    if (!r.caption.empty()) layout->addWidget(plainLabel(r.caption, widget, true, 11));
    auto* toggle = new QCheckBox(widget);
    toggle->setChecked(r.on);
    toggle->setEnabled(!changing_);
    toggle->setAccessibleName(QStringLiteral("Automatically route with ") +
                              QString::fromStdString(r.profile.label));
    // The handler needs its own copy: r belongs to content_, which the next render() replaces.
    const ProfileSummary profile = r.profile;
    connect(toggle, &QCheckBox::clicked, this, [this, profile](bool on) { turnSwitch(profile, on); });
    layout->addWidget(toggle);
    switches_.push_back(toggle);
    return widget;
}

// The profile is taken by value because the coroutine outlives the click: its first render()
// schedules the deletion of the checkbox, and with it the handler that held the profile.
QCoro::Task<void> AutomaticAccountsSheet::turnSwitch(ProfileSummary profile, bool on) {
    // The click has already flipped the checkbox by itself, so the refused change is drawn back
    // from the store's state.
    if (changing_) {
        render();
        co_return;
    }
    // The sheet can be destroyed while the change is awaited. This pointer lives in the coroutine
    // frame and turns null then, so it is tested before any member is touched again.
    QPointer<AutomaticAccountsSheet> self(this);
    changing_ = true;
    issue_.reset();
    render();
    std::exception_ptr failure;
    try {
        auto setting = store::automaticEnrollment(store_).setAutomaticAccount(profile, on);
        co_await std::move(setting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) issue_ = store::failureDescription(failure);
    changing_ = false;
    render();
}

// Unlike turnSwitch(), this leaves an earlier error line in place while it runs and clears it only
// on success. A refused call needs no render(), since a push button has no checked state to put
// back.
QCoro::Task<void> AutomaticAccountsSheet::includeAll() {
    if (changing_) co_return;
    QPointer<AutomaticAccountsSheet> self(this);
    changing_ = true;
    render();
    std::exception_ptr failure;
    try {
        auto including = store::automaticEnrollment(store_).includeAllAutomaticAccounts();
        co_await std::move(including);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure)
        issue_ = store::failureDescription(failure);
    else
        issue_.reset();
    changing_ = false;
    render();
}

}  // namespace quorlex::accounts
