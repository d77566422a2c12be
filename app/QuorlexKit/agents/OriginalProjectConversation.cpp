/*
 * Builds two dialogs over the store, both labelled read-only: one shows the generations of an
 * earlier conversation as history, terminal or drafts, the other the terminal of a pending
 * handoff's destination. The free functions decide which sessions a request covers and how they
 * are labelled and sized. Store signals, and in the first sheet also a picked generation or tab,
 * end in that sheet's refresh, which looks the session up again and shows either the unavailable
 * panel or its content. A built page is reused while the session's id, start time and live client
 * stay the same; otherwise it is dropped and built anew.
 */
#include "agents/OriginalProjectConversation.hpp"

#include <algorithm>

#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "agents/InspectorDivider.hpp"
#include "agents/MessageReader.hpp"
#include "agents/PairedShellTerminal.hpp"
#include "agents/TurnCard.hpp"
#include "model/ConversationUsage.hpp"
#include "model/SessionActivity.hpp"
#include "store/StoreContinuations.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/Painting.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/WorkspaceFirstStep.hpp"

namespace quorlex::agents {

namespace {

constexpr int sheetMaximumWidth = 680;

// These strings are also the ids of the tab selector's segments: the constructor lists the same
// three words, and a selection is mapped back to a Tab by comparing against them. They stay
// untranslated for that reason; changing a word in one place only would leave its tab unreachable.
const char* tabTitle(OriginalProjectConversation::Tab tab) {
    switch (tab) {
        case OriginalProjectConversation::Tab::conversation: return "History";
        case OriginalProjectConversation::Tab::terminal: return "Terminal";
        case OriginalProjectConversation::Tab::drafts: return "Drafts";
    }
    return "History";
}

// Equal means the same device and the same id and start time at each position, so a reordered,
// longer or restarted set of generations counts as different.
bool sameGenerations(const ConversationArchive& a, const ConversationArchive& b) {
    if (a.device != b.device || a.generations.size() != b.generations.size()) return false;
    for (std::size_t i = 0; i < a.generations.size(); ++i)
        if (a.generations[i].id != b.generations[i].id ||
            a.generations[i].started_at != b.generations[i].started_at)
            return false;
    return true;
}

// Only web links leave the sheet, and none with a name or password in it.
void openWebLink(const QUrl& url) {
    // The check gets the percent-encoded form, and a link that fails it is dropped without a
    // message.
    if (store::isOpenableWebURL(url.toString(QUrl::FullyEncoded).toStdString())) QDesktopServices::openUrl(url);
}

// The sheets' header: a title (with a line under it) and the button that ends the sheet.
QHBoxLayout* sheetHeader(QDialog* sheet, const QString& title, QLabel* subtitle,
                         ui::ModalActionButton* button) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* heading = new QLabel(title, sheet);
    heading->setFont(ui::uiFont(13, QFont::DemiBold));
    titles->addWidget(heading);
    // The subtitle is optional: the conversation sheet passes null, while the staged sheet passes
    // a label it rewrites on each refresh.
    if (subtitle) {
        subtitle->setFont(ui::uiFont(11));
        subtitle->setForegroundRole(QPalette::PlaceholderText);
        titles->addWidget(subtitle);
    }
    row->addLayout(titles);
    row->addStretch(1);
    row->addWidget(button);
    // The button ends the sheet through reject, the same slot that the message reader's close
    // request is connected to.
    QObject::connect(button, &QPushButton::clicked, sheet, &QDialog::reject);
    return row;
}

// Null unless the connection is live. Both sheets also compare the returned pointer between
// refreshes to notice that the connection changed.
std::shared_ptr<client::QuorRadozuClient> liveClient(const store::QuorAppStore& store) {
    return store.connectionState().isLive() ? store.client() : nullptr;
}

void prepareSheet(QDialog* sheet, const char* name, const QString& title) {
    sheet->setObjectName(QString::fromLatin1(name));
    sheet->setWindowTitle(title);
    sheet->setWindowModality(Qt::WindowModal);
    // The size is worked out once from the parent's width and then fixed, so the parent must
    // already be set when this runs, and a later resize of the workspace does not reach an open
    // sheet.
    sheet->setFixedSize(archiveSheetWidth(workspaceContentWidth(sheet->parentWidget())),
                        archiveSheetHeight);
}

}  // namespace

// A continuation is identified by its operation id, an archive by its device and last generation
// only. Device "d1" whose last generation is "s2" started at 1700 gives "d1/s2/1700"; with no
// generations it gives "d1//0". Two archives that differ only in earlier generations share an id.
std::string archiveRequestID(const ConversationArchiveRequest& request) {
    if (const auto* link = std::get_if<ProjectContinuation>(&request)) return link->operation_id;
    const auto& archive = std::get<ConversationArchive>(request);
    if (archive.generations.empty()) return archive.device + "//0";
    const auto& last = archive.generations.back();
    return archive.device + "/" + last.id + "/" + std::to_string(last.started_at);
}

// Leaves 16 pixels of the workspace free, up to the maximum: a width of 500 gives 484, 1000 gives
// 680, and 10 is raised to 1 rather than going negative. An absent or non-positive width gives the
// full 680.
int archiveSheetWidth(std::optional<double> workspaceWidth) {
    if (!workspaceWidth || *workspaceWidth <= 0) return sheetMaximumWidth;
    return static_cast<int>(std::clamp(*workspaceWidth - 16, 1.0, double(sheetMaximumWidth)));
}

// Walks from the widget itself up through its parents and matches by object name, so renaming that
// widget makes the sheets fall back to their maximum width. A null widget gives no width.
std::optional<double> workspaceContentWidth(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->objectName() == QLatin1String("agentsWorkspaceContent")) return w->width();
    return std::nullopt;
}

// Returns pointers rather than copies, so a caller that keeps the sessions beyond the current
// snapshot must copy them, as refresh does. An empty result makes the sheet show its unavailable
// panel.
std::vector<const SessionSnapshot*> originalGenerations(const ConversationArchiveRequest& request,
                                                        const store::QuorAppStore& store,
                                                        const ConversationArchive* current) {
    const auto& sessions = store.snapshot().sessions;
    if (const auto* archive = std::get_if<ConversationArchive>(&request)) {
        // Only an archive the session's usage still bears out.
        if (!current || !sameGenerations(*current, *archive)) return {};
        return archiveSessions(sessions, *archive);
    }
    const auto& link = std::get<ProjectContinuation>(request);
    auto chain = store.continuations().index().continuations(link.source_id, sessions);
    // The chain is accepted only when its first session carries exactly this link; a chain that
    // now starts from another handoff is not shown in its place.
    if (!chain.empty() && chain.front()->projectContinuation == link) return chain;
    const SessionSnapshot* source = store.session(link.source_id);
    // Without a matching chain the source alone can stand in, but only if link, device and start
    // time all agree, so a session that reused the id on another device or after a restart is
    // refused.
    if (source && source->projectContinuation == link && source->deviceId == link.device_id &&
        source->startedAt == link.source_started_at)
        return {source};
    return {};
}

// For an archive the number comes from the archive's own order, not from the row. If the first of
// three generations is gone from the list, the second sits in row 0 but still reads "Continuation
// 1". The row position is used for continuations and for ids the archive does not hold.
QString generationLabel(const ConversationArchiveRequest& request, const SessionSnapshot& session,
                        std::size_t position) {
    std::size_t number = position;
    if (const auto* archive = std::get_if<ConversationArchive>(&request)) {
        const auto& gens = archive->generations;
        const auto it = std::find_if(gens.begin(), gens.end(),
                                     [&](const auto& g) { return g.id == session.id; });
        if (it != gens.end()) number = static_cast<std::size_t>(it - gens.begin());
    }
    const QString ordinal = number == 0 ? QStringLiteral("Original")
                                        : QStringLiteral("Continuation %1").arg(number);
    return ordinal + QStringLiteral(" \u00b7 ") + QString::fromStdString(accountLabel(session));
}

// ---- The original-conversation sheet -----------------------------------------------------------

OriginalProjectConversation::OriginalProjectConversation(store::QuorAppStore& store,
                                                         ConversationArchiveRequest request,
                                                         const ConversationArchive* currentArchive,
                                                         QWidget* parent)
    : QDialog(parent),
      store_(store),
      request_(std::move(request)),
      current_(currentArchive ? std::optional(*currentArchive) : std::nullopt),
      back_(new ui::ModalActionButton(tr("Back to live"), ui::ModalKey::dismiss,
                                      ui::ModalButtonRole::none, this)),
      unavailable_(new ui::WorkspaceFirstStep(QStringLiteral("clock"),
                                              tr("Original is unavailable on this connection"),
                                              QString(), this)),
      body_(new QWidget(this)),
      picker_(new QComboBox(body_)),
      caption_(new QLabel(body_)),
      tabs_(new ui::SegmentedSelector(
          tr("Original session"),
          {{QStringLiteral("History"), tr("History"), {}, {}},
           {QStringLiteral("Terminal"), tr("Terminal"), {}, {}},
           {QStringLiteral("Drafts"), tr("Drafts"), {}, {}}},
          body_)),
      pages_(new QStackedWidget(body_)),
      drafts_(new QWidget) {
    prepareSheet(this, "originalProjectConversation", tr("Original conversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(sheetHeader(this, tr("Original conversation"), nullptr, back_));
    column->addWidget(unavailable_, 1);
    column->addWidget(body_, 1);

    auto* inner = new QVBoxLayout(body_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    picker_->setAccessibleName(tr("Conversation"));
    auto* pickerRow = new QHBoxLayout;
    pickerRow->setContentsMargins(10, 0, 10, 0);
    pickerRow->addWidget(new QLabel(tr("Conversation"), body_));
    pickerRow->addWidget(picker_, 1);
    // Setting the layout below makes this holder the picker's parent. refresh relies on that: it
    // hides picker_->parentWidget(), which takes the label and the combo box away together.
    auto* pickerHolder = new QWidget(body_);
    pickerHolder->setObjectName(QStringLiteral("generationPicker"));
    pickerHolder->setLayout(pickerRow);
    inner->addWidget(pickerHolder);
    caption_->setContentsMargins(10, 0, 10, 0);
    caption_->setFont(ui::uiFont(11));
    caption_->setForegroundRole(QPalette::PlaceholderText);
    inner->addWidget(caption_);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(8, 8, 8, 8);
    tabRow->addWidget(tabs_);
    inner->addLayout(tabRow);
    inner->addWidget(inspectorDivider(body_));
    inner->addWidget(pages_, 1);

    auto* scroll = new QScrollArea(pages_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes ownership of drafts_, which was created without a parent.
    scroll->setWidget(drafts_);
    // The layout installs itself on drafts_; rebuildDrafts later fetches it with a static cast to
    // QVBoxLayout, so its type must stay the same.
    new QVBoxLayout(drafts_);
    // Added before any other page, so the drafts are at index 0, which showSelected uses to reach
    // them.
    pages_->addWidget(scroll);

    // activated fires for the user's choices and not for changes made in code, so the index set in
    // refresh does not pin a generation.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString id = picker_->itemData(index).toString();
        if (!id.isEmpty()) selectGeneration(id.toStdString());
    });
    connect(tabs_, &ui::SegmentedSelector::selectionChanged, this, [this](const QString& id) {
        for (const Tab t : {Tab::conversation, Tab::terminal, Tab::drafts})
            if (id == QLatin1String(tabTitle(t))) setTab(t);
    });
    connect(&store_, &store::QuorAppStore::snapshotChanged, this,
            &OriginalProjectConversation::refresh);
    connect(&store_, &store::QuorAppStore::restorationChanged, this,
            &OriginalProjectConversation::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &OriginalProjectConversation::refresh);
    refresh();
}

// The reader and the terminal go before the state their callbacks read.
OriginalProjectConversation::~OriginalProjectConversation() { dropContent(); }

std::optional<std::string> OriginalProjectConversation::selectedID() const {
    if (!selected_) return std::nullopt;
    return selected_->id;
}

// Pins the generation. Until this is called, refresh follows the first entry of the list;
// afterwards it looks only for this id.
void OriginalProjectConversation::selectGeneration(const std::string& id) {
    generationID_ = id;
    refresh();
}

void OriginalProjectConversation::setTab(Tab tab) {
    // Choosing the open tab again keeps its page instead of rebuilding the reader or terminal.
    if (tab_ == tab) return;
    tab_ = tab;
    // The tab keeps the generation; only the page is built anew.
    dropContent();
    refresh();
}

// Removes the reader and terminal but leaves the drafts page in place. deleteLater keeps a page
// alive until control returns to the event loop, so it is not destroyed inside one of its own
// signals. The cleared pointers tell showSelected to build a new page.
void OriginalProjectConversation::dropContent() {
    for (QWidget* page : {static_cast<QWidget*>(reader_), static_cast<QWidget*>(terminal_)}) {
        if (!page) continue;
        pages_->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    reader_ = nullptr;
    terminal_ = nullptr;
}

void OriginalProjectConversation::refresh() {
    const auto found = originalGenerations(request_, store_, current_ ? &*current_ : nullptr);
    std::vector<SessionSnapshot> list;
    // Copied because shown_ outlives this call and is compared with the next result, when the
    // store may hold another snapshot.
    for (const auto* s : found) list.push_back(*s);
    // A picked generation that left the list is not replaced by another.
    const std::optional<std::string> wanted =
        generationID_ ? generationID_
                      : (list.empty() ? std::nullopt : std::optional(list.front().id));
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& s) { return wanted && s.id == *wanted; });
    // The picker is refilled only when a session in the list changed, so an unrelated store signal
    // does not disturb it. The blocker keeps the refill from emitting the combo box's signals.
    if (list != shown_) {
        shown_ = list;
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (std::size_t i = 0; i < shown_.size(); ++i)
            picker_->addItem(generationLabel(request_, shown_[i], i),
                             QString::fromStdString(shown_[i].id));
    }
    // Reached when the list is empty or the pinned generation is missing. generationID_ is kept,
    // so the sheet shows that generation again if it comes back in a later refresh.
    if (it == list.end()) {
        selected_.reset();
        dropContent();
        unavailable_->show();
        body_->hide();
        return;
    }
    unavailable_->hide();
    body_->show();
    // With a single generation there is nothing to pick, so the whole row is hidden.
    picker_->parentWidget()->setVisible(shown_.size() >= 2);
    {
        const QSignalBlocker quiet(picker_);
        // The position in list is also the picker's index, since shown_ equals list by now.
        picker_->setCurrentIndex(static_cast<int>(it - list.begin()));
    }
    caption_->setText(tr("Read-only \u00b7 %1").arg(QString::fromStdString(accountLabel(*it))));
    tabs_->setSelection(QString::fromLatin1(tabTitle(tab_)));
    // Kept only for comparison and never dereferenced. It is null while the connection is not
    // live, so losing the connection replaces the page just as a new client does.
    const void* client = liveClient(store_).get();
    // Another generation, or another connection, builds the page anew.
    if (!selected_ || selected_->id != it->id || selected_->startedAt != it->startedAt ||
        client != shownClient_)
        dropContent();
    // Must be set before showSelected: the drafts are built from selected_, not from the argument
    // passed along.
    selected_ = *it;
    shownClient_ = client;
    showSelected(*selected_);
}

void OriginalProjectConversation::showSelected(const SessionSnapshot& session) {
    // Runs whichever tab is open, so the drafts are current when the user switches to them.
    rebuildDrafts(session);
    switch (tab_) {
        case Tab::conversation:
            // The reader is built on first show and reused by later refreshes, which keeps it
            // through ordinary snapshot updates. The terminal below follows the same rule, and as
            // setTab drops both, only the open tab's page exists.
            if (!reader_) {
                reader_ = new MessageReader(SessionMessageRequest::make(session, store_), pages_);
                connect(reader_, &MessageReader::closeRequested, this, &QDialog::reject);
                connect(reader_, &MessageReader::linkActivated, this, &openWebLink);
                pages_->addWidget(reader_);
            }
            pages_->setCurrentWidget(reader_);
            break;
        case Tab::terminal:
            if (!terminal_) {
                terminal_ =
                    new PairedShellTerminal(session, liveClient(store_), std::nullopt, pages_);
                connect(terminal_, &PairedShellTerminal::linkActivated, this, &openWebLink);
                pages_->addWidget(terminal_);
            }
            pages_->setCurrentWidget(terminal_);
            break;
        case Tab::drafts: pages_->setCurrentIndex(0); break;
    }
}

// Each entry is a title and a body. An empty title marks a note, which rebuildDrafts draws small
// and dimmed without a heading. With no session selected the list is empty, without even the
// closing note.
std::vector<std::pair<QString, QString>> OriginalProjectConversation::draftEntries() const {
    std::vector<std::pair<QString, QString>> out;
    if (!selected_) return out;
    const SessionSnapshot& s = *selected_;
    auto& restoration = store_.restoration();
    bool any = false;
    if (const auto saved = restoration.draftForInstance(s)) {
        out.emplace_back(tr("Saved QUOR draft"), QString::fromStdString(*saved));
        any = true;
    }
    // Only a note is shown for such a draft, not its text, because it cannot be tied to this
    // instance of the session.
    if (restoration.hasDraft(s.id)) {
        out.emplace_back(QString(), tr("A saved QUOR draft predates session verification. It is "
                                       "retained in the workspace."));
        any = true;
    }
    if (s.activePrompt && !s.activePrompt->empty()) {
        // Its start, as a turn's summary shows: one label of many kilobytes stalls the window.
        out.emplace_back(tr("Last active prompt"),
                         textStart(QString::fromStdString(*s.activePrompt), TurnCard::shownCharacters));
        any = true;
    }
    // The first prompts of the queue, each its start, as the sidebar's menu lists them: a long
    // queue costs what a short one does.
    const std::size_t shown = std::min(s.queuedPrompts.size(), queuedPromptsShown);
    // Labels count from 1, so the entry at index 0 reads "Queued prompt 1".
    for (std::size_t i = 0; i < shown; ++i) {
        out.emplace_back(tr("Queued prompt %1").arg(i + 1),
                         textStart(QString::fromStdString(s.queuedPrompts[i].text), queuedPromptShown));
        any = true;
    }
    const auto count = static_cast<std::uint64_t>(s.queuedPromptCount());
    // The total comes from the session's own count, which may exceed the prompts it carries: 5
    // listed out of 12 gives "7 more queued". The comparison also keeps the unsigned subtraction
    // from wrapping around.
    if (count > shown)
        out.emplace_back(QString(), tr("%1 more queued").arg(QString::fromStdString(groupedNumber(count - shown))));
    if (!any) out.emplace_back(QString(), tr("No saved QUOR draft or queued prompts."));
    out.emplace_back(QString(), tr("Text typed into the original terminal stays on its Terminal tab."));
    return out;
}

void OriginalProjectConversation::rebuildDrafts(const SessionSnapshot&) {
    auto entries = draftEntries();
    // Unchanged entries keep their labels, so text the user has selected survives a refresh.
    if (shownDrafts_ && *shownDrafts_ == entries) return;
    shownDrafts_ = std::move(entries);
    auto* list = static_cast<QVBoxLayout*>(drafts_->layout());
    // takeAt only detaches an item, so the widget and the item are each deleted here. The trailing
    // stretch has no widget, and deleting null does nothing.
    while (auto* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    list->setContentsMargins(10, 10, 10, 10);
    list->setSpacing(12);
    for (const auto& [title, body] : *shownDrafts_) {
        auto* entry = new QWidget(drafts_);
        auto* stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        auto* text = new QLabel(body, entry);
        text->setWordWrap(true);
        // Prompts and drafts may contain markup; plain text shows it as typed instead of letting
        // the label interpret it.
        text->setTextFormat(Qt::PlainText);
        if (title.isEmpty()) {
            text->setForegroundRole(QPalette::PlaceholderText);
            text->setFont(ui::uiFont(11));
        } else {
            auto* heading = new QLabel(title, entry);
            heading->setFont(ui::uiFont(11, QFont::DemiBold));
            heading->setForegroundRole(QPalette::PlaceholderText);
            stack->addWidget(heading);
            // Only titled entries, the user's own text, can be selected and copied; notes cannot.
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        stack->addWidget(text);
        list->addWidget(entry);
    }
    // Keeps the entries at the top when they are shorter than the page. The loop above removes it
    // again before the next rebuild.
    list->addStretch(1);
}

// ---- The staged-destination sheet ---------------------------------------------------------------

StagedProjectTerminal::StagedProjectTerminal(store::QuorAppStore& store, ProjectContinuation link,
                                             QWidget* parent)
    : QDialog(parent),
      store_(store),
      link_(std::move(link)),
      subtitle_(new QLabel(this)),
      done_(new ui::ModalActionButton(tr("Done"), ui::ModalKey::dismiss, ui::ModalButtonRole::none,
                                      this)),
      unavailable_(new ui::WorkspaceFirstStep(QStringLiteral("arrow.triangle.branch"),
                                              tr("The pending handoff changed"), QString(), this)) {
    prepareSheet(this, "stagedProjectTerminal", tr("Destination terminal"));
    // Kept as a member because refresh adds and removes the terminal in this column.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addLayout(sheetHeader(this, tr("Destination terminal"), subtitle_, done_));
    column_->addWidget(inspectorDivider(this));
    column_->addWidget(unavailable_, 1);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &StagedProjectTerminal::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &StagedProjectTerminal::refresh);
    refresh();
}

// Looks the handoff's destination up again each time. If the link no longer leads to one, the
// terminal is dropped, the subtitle loses its account and the "pending handoff changed" panel
// appears.
void StagedProjectTerminal::refresh() {
    const SessionSnapshot* found = store_.continuations().stagedContinuationTarget(link_);
    const auto account = found ? terminalAccount(*found) : std::nullopt;
    // Never the provider: only an account the destination really runs on.
    subtitle_->setText(account ? tr("Read-only \u00b7 %1").arg(QString::fromStdString(account->second))
                               : tr("Read-only"));
    const void* client = liveClient(store_).get();
    // Compared with the destination of the previous refresh, so this has to come before
    // destination_ and shownClient_ are overwritten below.
    const bool same = found && destination_ && destination_->id == found->id &&
                      destination_->startedAt == found->startedAt && client == shownClient_;
    if (!same && terminal_) {
        column_->removeWidget(terminal_);
        terminal_->hide();
        terminal_->deleteLater();
        terminal_ = nullptr;
    }
    // A copy, since the found pointer belongs to the store and the next refresh needs the old id
    // and start time.
    destination_ = found ? std::optional(*found) : std::nullopt;
    shownClient_ = client;
    unavailable_->setVisible(!found);
    // A terminal still present here belongs to the same session and client and is kept. A new one
    // receives the handoff link, where the original-conversation sheet passes none.
    if (found && !terminal_) {
        terminal_ = new PairedShellTerminal(*found, liveClient(store_), link_, this);
        connect(terminal_, &PairedShellTerminal::linkActivated, this, &openWebLink);
        column_->addWidget(terminal_, 1);
    }
}

}  // namespace quorlex::agents
