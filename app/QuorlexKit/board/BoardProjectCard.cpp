/*
 * Builds the widgets of one project card in a single pass from its constructor. The constructor
 * picks the current work, the latest outcome or a featured record, chooses one of three layouts
 * from the width it is given, and adds the history sections when the card is expanded. What is
 * expanded, unfolded or shown in full is state of the BoardProjectsView: the card reads it while
 * building and reports clicks back to it, so a changed state or width needs a newly built card.
 * Sections, folds and "Show all" buttons find their state again through string ids that start with
 * the project's id.
 */
#include "board/BoardProjectCard.hpp"

#include <algorithm>
#include <ctime>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "board/BoardDates.hpp"
#include "board/BoardProjectWorkCard.hpp"
#include "board/BoardProjectsView.hpp"
#include "board/BoardRoadmapNext.hpp"
#include "board/BoardViewStyle.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/Strings.hpp"

namespace quorlex::board {

namespace {

using Placement = BoardProjectWorkCard::Placement;

// The size is passed along, so the text is not cut at an embedded zero byte and an empty string
// needs no special case.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// HexArgb writes the colour as #AARRGGBB, so a translucent secondary colour keeps its alpha in the
// style sheet.
QString secondary() { return QStringLiteral("color: %1;").arg(style::secondaryText().name(QColor::HexArgb)); }

QLabel* text(const QString& t, int pixels, bool semibold, bool dim, QWidget* parent) {
    auto* l = new QLabel(t, parent);
    l->setFont(projectFontOf(pixels, semibold));
    if (dim) l->setStyleSheet(secondary());
    return l;
}

// The layout is made without a parent. The caller has to hand it on with setLayout or addLayout,
// which is also what gives it an owner.
QBoxLayout* box(bool horizontal, int spacing) {
    // The two layout classes have no common type of their own, so the conditional needs one side
    // cast to the shared base.
    QBoxLayout* b = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(spacing);
    return b;
}

// The glyph at semibold weight: drawn again one device pixel on, at half strength.
QPixmap semiboldGlyph(const QPixmap& glyph) {
    // A null pixmap has no size to paint into, so it goes back as it came.
    if (glyph.isNull()) return glyph;
    const qreal ratio = glyph.devicePixelRatio();
    QImage image(glyph.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so that the painter works in logical units. At a ratio of 2 the
    // second drawing is moved by 1 / 2 = 0.5 units, which is one device pixel.
    image.setDevicePixelRatio(ratio);
    // A QImage made from a size holds uninitialised pixels, and the glyph is blended over what is
    // there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(QPointF(0, 0), glyph);
    painter.setOpacity(0.5);
    painter.drawPixmap(QPointF(1 / ratio, 0), glyph);
    // The painter has to let go of the image before it is converted.
    painter.end();
    return QPixmap::fromImage(image);
}

// The header's chevron, semibold in the caption size, standing on the first baseline of a name
// whose font rises `nameAscent` above it: a glyph of text shares that baseline, an image is
// centred on the caption's capital height above it.
QLabel* headerChevron(bool expanded, int nameAscent, QWidget* parent) {
    auto* chevron = makeSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                               style::secondaryText(), projectFont::caption, parent);
    chevron->setObjectName(QStringLiteral("projectChevron"));
    // One width for both directions keeps the name from shifting sideways when the project opens
    // or closes.
    chevron->setFixedWidth(9);
    int top = 0;
    if (!chevron->pixmap().isNull()) {
        chevron->setPixmap(semiboldGlyph(chevron->pixmap()));
        const QFontMetrics caption(projectFontOf(projectFont::caption, true));
        const int side = static_cast<int>(chevron->pixmap().deviceIndependentSize().height());
        // Puts the middle of the image half a capital's height above the name's baseline. With an
        // ascent of 14, a capital height of 8 and a side of 10 the top is 14 - 4 - 5 = 5, so the
        // image's middle lies at 10, four above the baseline.
        top = nameAscent - caption.capHeight() / 2 - side / 2;
    } else {
        top = nameAscent - chevron->fontMetrics().ascent();
    }
    // A glyph that rises higher than the name starts at the top edge rather than with a negative
    // margin.
    chevron->setContentsMargins(0, std::max(top, 0), 0, 0);
    return chevron;
}

// A header not held to a fixed width keeps its natural width wherever the card has it, so only
// the name and chevron take the click; a name too long for the card fills it and wraps as the
// layout gives it room. The list may take a scroll bar's width from the card: the header's
// minimum leaves that out, its hint does not.
Qt::Alignment naturalWidth(ProjectClickArea* header, int room) {
    // header() leaves this number on the button, so it has to run first. Without the property
    // toInt gives 0, and the empty alignment returned below lets the header fill its cell.
    const int natural = header->property("naturalWidth").toInt();
    // With 600 of room and a scroll bar of 14, least is 586. A natural width of 300 is used as
    // both hint and minimum. One of 590 wraps its lines, hints 590 and may shrink to 586. One of
    // 620 does not fit and takes the whole row.
    const int least = room - header->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Where the header may get less than its natural width, the lines under the name wrap rather
    // than lose their ends, as they do under a fixed header.
    if (natural > least) {
        for (const char* line : {"projectSummaryLine", "projectThroughput"})
            if (auto* label = header->findChild<QLabel*>(QLatin1String(line))) label->setWordWrap(true);
        // The inner boxes keep the hints they measured for the natural width until told.
        for (auto* box : header->findChildren<QLayout*>()) box->invalidate();
    }
    if (natural <= 0 || natural >= room) return {};
    header->setWidthHint(natural);
    header->setMinimumWidth(std::min(natural, least));
    return Qt::AlignLeft;
}

// The instant is read as a date in the local time zone, so the day shown can differ from the UTC
// day.
QString monthDay(std::int64_t at, bool year) {
    return abbreviatedDate(QLocale(), QDateTime::fromSecsSinceEpoch(at).date(), year);
}

}  // namespace

// The order of the tests matters. Two or more open tasks are counted in either case, while a card
// with a companion drops the weaker lines. One open task reads "1 open task" on a bare card and
// gives no line beside a companion.
std::optional<std::string> projectSummaryLine(const BoardProjectSummary& p, bool hasCompanion) {
    if (p.openTasks.size() >= 2) return std::to_string(p.openTasks.size()) + " open tasks";
    if (hasCompanion) return std::nullopt;
    if (p.openTasks.size() == 1) return "1 open task";
    if (!p.backlog.empty()) return std::to_string(p.backlog.size()) + " in backlog";
    if (!p.entries.empty()) return std::to_string(p.entries.size()) + " project records";
    return "No recorded work";
}

namespace {

// The statuses of a project's own records: its rows show no other, and a copy of the whole
// listing's for every card would copy every open task once per project.
BoardWorkStatus projectStatuses(const BoardProjectSummary& project, const BoardWorkStatus& all) {
    BoardWorkStatus own;
    // An entry without a status in the listing gets none here either, and recordRowLabel then
    // falls back to the entry's own status or kind.
    for (const auto& e : project.entries)
        if (const auto found = all.find(e->id); found != all.end()) own.add(found->first, found->second);
    return own;
}

}  // namespace

// `summary` is moved into project_, and the initialisers after it read project_ instead. This
// relies on project_ being declared ahead of id_ and workStatus_ in the class. The list is held by
// reference and has to outlive the card.
BoardProjectCard::BoardProjectCard(BoardProjectSummaryRef summary, bool expanded,
                                   const BoardWorkStatus& workStatus, int width,
                                   BoardProjectsView& list, QWidget* parent)
    : QWidget(parent), project_(std::move(summary)), id_(project_->id), expanded_(expanded),
      workStatus_(projectStatuses(*project_, workStatus)), list_(list) {
    const BoardProjectSummary& project = *project_;
    setObjectName(QStringLiteral("projectCard"));
    setProperty("project", q(id_));
    // The lists are tried from most to least under way, and the first one with a row supplies the
    // current work. A Ready task is therefore picked over a Waiting one, whatever their dates.
    for (const auto* work : {&project.activeWork, &project.claimedWork, &project.reviewWork, &project.readyWork,
                             &project.waitingWork})
        if (!current_ && !work->empty()) current_ = work->front();
    // latestOutcome gives nothing when the leading finished row has no date, so an outcome held
    // here is a dated one.
    outcome_ = project.latestOutcome();
    const std::int64_t now = std::time(nullptr);
    // The cutoff is the start of the local day six days back: on the 10th, outcomes from the 4th
    // at midnight onward count as recent.
    const std::int64_t cutoff = recentOutcomeCutoff(now);
    // Current work shows at whatever age. An outcome alone has to be recent, but beside current
    // work an older one still appears, because workCards adds outcome_ without looking at its
    // date.
    showsWork_ = current_ || (outcome_ && outcome_->date.value_or(INT64_MIN) >= cutoff);
    if (!showsWork_) {
        // An outcome too old for a work card becomes the featured record, ahead of decisions,
        // goals and milestones.
        if (outcome_) featured_ = *outcome_->entry;
        else
            for (const auto& e : project.entries)
                if ((e->kind == "decision" || e->kind == "goal" || e->kind == "milestone") && e->recordedCreationDate) {
                    // The first match in stored order is taken, not the newest one.
                    featured_ = *e;
                    break;
                }
    }
    auto* column = new QVBoxLayout(this);
    const int vertical = showsWork_ ? 11 : 7;
    column->setContentsMargins(12, vertical, 12, vertical);
    column->setSpacing(8);
    // The header column takes 17 percent of the card, cut down to whole pixels: 132 at a width of
    // 780. From 1059 upward the cap of 180 holds.
    const int fixed = std::min(static_cast<int>(width * 0.17), 180);
    // From 780 the header stands beside the work cards. From 660 to 779 it stands above them while
    // the cards still share a row, and below 660 everything is stacked.
    if (showsWork_ && width >= wideWidth) {
        auto* row = box(true, 10);
        row->addWidget(header(true, fixed), 0, Qt::AlignTop);
        row->addWidget(workCards(true, true), 1, Qt::AlignTop);
        column->addLayout(row);
    } else if (showsWork_) {
        auto* head = header(true, std::nullopt);
        // The 24 taken off are the column's left and right margins of 12, so the header is
        // measured against the room it really gets.
        column->addWidget(head, 0, naturalWidth(head, width - 24));
        column->addWidget(workCards(width >= rowWidth, width >= rowWidth));
    } else {
        auto* row = box(width >= rowWidth, width >= rowWidth ? 12 : 4);
        // The header is held to a width only when a featured record stands beside it. With nothing
        // beside it, it may use the whole row.
        const bool fixedHeader = width >= rowWidth && featured_;
        // Side by side, the header and the featured record share one middle line.
        const Qt::Alignment centred = width >= rowWidth ? Qt::AlignVCenter : Qt::Alignment();
        auto* head = header(featured_.has_value(), fixedHeader ? std::optional(fixed) : std::nullopt);
        const Qt::Alignment natural = fixedHeader ? Qt::Alignment() : naturalWidth(head, width - 24);
        row->addWidget(head, 0, centred | natural);
        if (featured_) row->addWidget(featuredRecordRow(), 1, centred);
        // A name too long for its natural width takes the whole row.
        else if (width >= rowWidth && natural) row->addStretch(1);
        column->addLayout(row);
    }
    // The sections are built for an expanded card only, so a collapsed one spends nothing on
    // history it does not show.
    if (expanded_) {
        auto* sections = new QWidget(this);
        sections->setObjectName(QStringLiteral("projectSections"));
        auto* inner = new QVBoxLayout(sections);
        inner->setContentsMargins(16, 0, 0, 0);
        inner->setSpacing(3);
        addSections(inner);
        column->addWidget(sections);
    }
}

// expanded_ stays as it was built. The request goes to the list, which owns the open state.
void BoardProjectCard::toggleProject() {
    if (!expanded_) list_.openProject(id_);
    else list_.closeProject(id_);
}

// `hasCompanion` tells whether work or a featured record is shown with the header, which shortens
// the summary line. Without a `fixedWidth` the caller passes the result to naturalWidth, which
// uses the property set here.
ProjectClickArea* BoardProjectCard::header(bool hasCompanion, std::optional<int> fixedWidth) {
    auto* button = new ProjectClickArea(this);
    button->setObjectName(QStringLiteral("projectHeader"));
    const QString name = q(displayProductName(id_));
    button->setAccessibleName(name);
    button->setAccessibleValue(expanded_ ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    button->setAccessibleDescription(expanded_ ? QStringLiteral("Hide the project history")
                                               : QStringLiteral("Show the project history"));
    auto* row = box(true, 7);
    auto* lines = box(false, 4);
    auto* title = new ui::ElidedLabel(name, button, Qt::ElideRight, 2);
    title->setObjectName(QStringLiteral("projectName"));
    title->setFont(projectFontOf(projectFont::headline, true));
    lines->addWidget(title);
    row->addWidget(headerChevron(expanded_, title->fontMetrics().ascent(), button), 0, Qt::AlignTop);
    // Held to a fixed width, the lines under the name wrap rather than lose their ends.
    if (const auto line = projectSummaryLine(*project_, hasCompanion)) {
        auto* summary = text(q(*line), projectFont::caption, false, true, button);
        summary->setObjectName(QStringLiteral("projectSummaryLine"));
        summary->setWordWrap(fixedWidth.has_value());
        lines->addWidget(summary);
    }
    // There may be no throughput label for a project, in which case the header has one line less.
    if (auto* throughput = makeThroughput(*project_, button)) {
        throughput->setWordWrap(fixedWidth.has_value());
        lines->addWidget(throughput);
    }
    row->addLayout(lines, 1);
    button->column()->addLayout(row);
    // The name elides, so the layout leaves its width out of the header's hint: the natural width
    // is the chevron's part beside the wider of the name and the lines under it.
    const QMargins m = button->column()->contentsMargins();
    const int linesWidth = std::max(lines->sizeHint().width(), title->sizeHint().width());
    // The row's hint already includes the hint of the lines, so that part is taken out and the
    // wider one put in. With no margins, a chevron of 9, a gap of 7, lines of 120 and a name of
    // 200, this gives 136 - 120 + 200 = 216.
    button->setProperty("naturalWidth",
                        m.left() + m.right() + row->sizeHint().width() - lines->sizeHint().width() + linesWidth);
    if (fixedWidth) button->setFixedWidth(*fixedWidth);
    connect(button, &ProjectClickArea::clicked, this, &BoardProjectCard::toggleProject);
    return button;
}

// Called when showsWork_ is set, so at least one of the two cards is added. Both get the same
// stretch and share the room evenly.
QWidget* BoardProjectCard::workCards(bool horizontal, bool fill) {
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("projectWorkCards"));
    auto* layout = box(horizontal, horizontal ? 8 : 6);
    block->setLayout(layout);
    const auto add = [&](const BoardProjectWork& work, Placement placement, int runs) {
        auto* card = new BoardProjectWorkCard(work, placement, runs, fill, block);
        // The handler keeps its own copy of the entry reference, because `work` is a parameter
        // that is gone when the click arrives.
        connect(card, &ProjectClickArea::clicked, this, [this, entry = work.entry] { list_.openEntry(*entry); });
        layout->addWidget(card, 1);
    };
    if (current_) add(*current_, Placement::current, 1);
    // Runs of the same outcome on one day stand behind a single card. firstSize counts them and
    // usually does so without grouping the whole history.
    if (outcome_) add(*outcome_, Placement::outcome, static_cast<int>(project_->outcomeGroups.firstSize()));
    return block;
}

// `id` has to be the one the section passes to showsAll, or the button would toggle a state that
// nobody reads.
QWidget* BoardProjectCard::moreButton(const std::string& id, std::size_t count, int margin, QWidget* parent) {
    const bool all = list_.showsAll(id);
    auto* button = new QPushButton(all ? QStringLiteral("Show fewer") : QStringLiteral("Show all %1").arg(count), parent);
    button->setObjectName(QStringLiteral("showAll"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(projectFontOf(projectFont::caption));
    // The margin is the vertical padding and, unless it is 4, the horizontal one too. A margin of
    // 4 gives "4px 0px", in line with the section's left edge, and 6 gives "6px 6px".
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; border: none; padding: %2px %3px; }")
                              .arg(style::accent().name())
                              .arg(margin)
                              .arg(margin == 4 ? 0 : margin));
    // The handler holds the list and a copy of the id rather than the card, so it does not depend
    // on the card's members.
    connect(button, &QPushButton::clicked, &list_, [list = &list_, id] { list->toggleMore(id); });
    return button;
}

void BoardProjectCard::addSections(QVBoxLayout* column) {
    // The summary is shared with the listing and must not change, so the joined list is a copy.
    // Claimed and review work follow the active rows, each part in its own order.
    std::vector<BoardProjectWork> active = project_->activeWork;
    active.insert(active.end(), project_->claimedWork.begin(), project_->claimedWork.end());
    active.insert(active.end(), project_->reviewWork.begin(), project_->reviewWork.end());
    // The suffix sets this section's state apart from the others of the project. workSection gives
    // null when nothing but the current work was in the list, and then no heading appears.
    if (auto* s = workSection(QStringLiteral("Other active work"), active, id_ + "/active")) column->addWidget(s);
    // The roadmap is asked of the list and added for each expanded project, unlike the sections
    // around it, which are left out when empty.
    column->addWidget(list_.roadmap(*project_));
    if (auto* s = workSection(QStringLiteral("Queued"), project_->readyWork, id_ + "/queued")) column->addWidget(s);
    if (auto* s = workSection(QStringLiteral("Waiting"), project_->waitingWork, id_ + "/waiting")) column->addWidget(s);
    if (!project_->outcomeGroups.empty()) column->addWidget(outcomeHistory());
    if (!project_->backlog.empty())
        column->addWidget(recordGroup(QStringLiteral("Backlog \u00B7 %1").arg(project_->backlog.size()), project_->backlog,
                                      id_ + "/backlog"));
    if (const auto records = projectRecords(); !records.empty())
        column->addWidget(recordGroup(QStringLiteral("Project records \u00B7 %1").arg(records.size()), records,
                                      id_ + "/records"));
}

// The summary's backlog leaves out records that are Completed, Dropped, Canceled or Failed, so a
// finished backlog record is listed here instead.
std::vector<BoardEntryRef> BoardProjectCard::projectRecords() const {
    std::vector<BoardEntryRef> records;
    for (const auto& e : project_->entries) {
        const bool inBacklog = std::any_of(project_->backlog.begin(), project_->backlog.end(),
                                           [&](const BoardEntryRef& b) { return b->id == e->id; });
        if (e->kind != "task" && !inBacklog) records.push_back(e);
    }
    return records;
}

// The task already shown as the current work is skipped by id, so it does not appear twice on the
// card.
QWidget* BoardProjectCard::workSection(const QString& title, const std::vector<BoardProjectWork>& work,
                                       const std::string& id) {
    // These pointers look into `work` and are good only during this call. Nothing that runs later
    // may keep one.
    std::vector<const BoardProjectWork*> kept;
    for (const auto& w : work)
        if (!current_ || w.entry->id != current_->entry->id) kept.push_back(&w);
    // Tested before a widget is made, so an empty section leaves neither a heading nor a stray
    // child.
    if (kept.empty()) return nullptr;
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("projectWorkSection"));
    section->setProperty("section", q(id));
    auto* layout = box(false, 0);
    section->setLayout(layout);
    auto* heading = text(title, projectFont::caption, true, true, section);
    heading->setObjectName(QStringLiteral("projectSectionTitle"));
    heading->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(heading);
    // With six rows kept, four are shown with a "Show all 6" button below. With four or fewer
    // there is no button.
    const std::size_t shown = list_.showsAll(id) ? kept.size() : std::min<std::size_t>(kept.size(), workLimit);
    for (std::size_t i = 0; i < shown; ++i) {
        auto* card = new BoardProjectWorkCard(*kept[i], Placement::history, 1, false, section);
        // Copies the entry reference out of the row. The row may sit in the joined list of
        // addSections, which no longer exists when the click comes.
        connect(card, &ProjectClickArea::clicked, this, [this, entry = kept[i]->entry] { list_.openEntry(*entry); });
        layout->addWidget(card);
    }
    // The test is on the full number and not on what is shown, so the button stays after expanding
    // and offers "Show fewer".
    if (kept.size() > workLimit) layout->addWidget(moreButton(id, kept.size(), 4, section));
    return section;
}

namespace {

// A folded group: a disclosure button over its content, made when first opened.
QWidget* disclosure(const QString& title, const std::string& id, BoardProjectsView& list, int margin, QWidget* parent,
                    const std::function<QWidget*(QWidget*)>& content, QWidget* label = nullptr) {
    auto* group = new QWidget(parent);
    group->setObjectName(QStringLiteral("projectDisclosure"));
    group->setProperty("group", QString::fromStdString(id));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(margin == 4 ? 0 : margin, margin, margin, margin);
    layout->setSpacing(2);
    // Read once for the chevron, the content and the click. The handler asks for the opposite of
    // what was drawn, so two clicks before a redraw ask for the same state rather than cancelling
    // out.
    const bool open = list.isDisclosed(id);
    auto* toggle = new ProjectClickArea(group);
    toggle->setObjectName(QStringLiteral("disclosureToggle"));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(makeSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                              style::secondaryText(), projectFont::caption, toggle));
    if (label) {
        // A label handed in comes without a parent. The toggle takes ownership of it here, and
        // `title` is not used.
        label->setParent(toggle);
        row->addWidget(label, 1);
    } else {
        auto* l = new QLabel(title, toggle);
        l->setObjectName(QStringLiteral("disclosureTitle"));
        l->setFont(projectFontOf(projectFont::callout));
        row->addWidget(l, 1);
    }
    toggle->column()->addLayout(row);
    layout->addWidget(toggle);
    QObject::connect(toggle, &ProjectClickArea::clicked, &list, [&list, id, open] { list.setDisclosed(id, !open); });
    // `content` runs here at once or not at all, and is not stored. Callers may therefore capture
    // references to their own locals.
    if (open) layout->addWidget(content(group));
    return group;
}

}  // namespace

QWidget* BoardProjectCard::outcomeHistory() {
    const std::size_t works = project_->outcomeGroups.rowCount();
    const std::string id = id_ + "/outcomes";
    return disclosure(
        QStringLiteral("Outcome history \u00B7 %1").arg(works), id, list_, 4, this,
        [this, id](QWidget* parent) {
            auto* content = new QWidget(parent);
            auto* layout = box(false, 0);
            content->setLayout(layout);
            const auto& groups = project_->outcomeGroups;
            // The limit counts groups, not runs, so a task with ten runs on one day takes one of
            // the four places.
            const std::size_t shown = list_.showsAll(id)
                                          ? groups.size()
                                          : std::min<std::size_t>(groups.size(), workLimit);
            for (std::size_t i = 0; i < shown; ++i) {
                const auto& group = groups[i];
                const auto historyCard = [this](const BoardProjectWork& w, QWidget* into) {
                    auto* card = new BoardProjectWorkCard(w, Placement::history, 1, false, into);
                    connect(card, &ProjectClickArea::clicked, this,
                            [this, entry = w.entry] { list_.openEntry(*entry); });
                    return card;
                };
                // A single run needs no fold and is shown as a plain history card.
                if (group.size() == 1) {
                    layout->addWidget(historyCard(group.front(), content));
                    continue;
                }
                auto* label = new QWidget;
                auto* row = box(true, 5);
                label->setLayout(row);
                auto* title =
                    text(q(group.front().entry->title), projectFont::callout, false, false, label);
                title->setWordWrap(true);
                row->addWidget(title, 1);
                const QString runs = ui::countedText(static_cast<long long>(group.size()),
                                                     QStringLiteral("run"), QStringLiteral("runs"));
                row->addWidget(text(runs, projectFont::caption, false, true, label));
                // The fold is remembered under the id of the group's leading run. When another run
                // comes to lead the group, its state is looked up under a new key.
                const std::string runsID = id + "/" + group.front().entry->id;
                // `group` is captured by reference, which holds because disclosure calls the
                // function before it returns.
                layout->addWidget(disclosure(
                    {}, runsID, list_, 0, content,
                    [&group, historyCard](QWidget* into) {
                        auto* runs = new QWidget(into);
                        auto* l = box(false, 0);
                        runs->setLayout(l);
                        for (const auto& w : group) l->addWidget(historyCard(w, runs));
                        return runs;
                    },
                    label));
            }
            if (groups.size() > workLimit)
                layout->addWidget(moreButton(id, groups.size(), 4, content));
            return content;
        });
}

// One id serves both the fold and the "Show all" state. The list answers them through separate
// questions, isDisclosed and showsAll.
QWidget* BoardProjectCard::recordGroup(const QString& title, const std::vector<BoardEntryRef>& entries, const std::string& id) {
    return disclosure(title, id, list_, 6, this,
                      [this, entries, id](QWidget* parent) { return recordList(entries, id, parent); });
}

QWidget* BoardProjectCard::recordList(const std::vector<BoardEntryRef>& entries, const std::string& id, QWidget* parent) {
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("projectRecordList"));
    auto* layout = box(false, 0);
    list->setLayout(layout);
    // Seven records give six rows and a button for the seventh. Exactly six are shown without a
    // button.
    const std::size_t shown =
        list_.showsAll(id) ? entries.size() : std::min<std::size_t>(entries.size(), recordLimit);
    for (std::size_t i = 0; i < shown; ++i)
        layout->addWidget(recordRow(*entries[i], workStatus_, list_, list));
    if (entries.size() > recordLimit) layout->addWidget(moreButton(id, entries.size(), 6, list));
    return list;
}

QWidget* recordRowLabel(const BoardEntry& entry, const BoardWorkStatus& workStatus, BoardProjectsView& list,
                        QWidget* parent) {
    auto* label = new QWidget(parent);
    label->setObjectName(QStringLiteral("recordRowLabel"));
    auto* line = box(true, 6);
    // The padding belongs to the label and recordRow sets its own margins to zero, so the
    // selection tint reaches the row's edges.
    line->setContentsMargins(6, 5, 6, 5);
    label->setLayout(line);
    auto* title = new ui::ElidedLabel(q(entry.title), label, Qt::ElideRight, 2);
    title->setObjectName(QStringLiteral("recordTitle"));
    title->setFont(projectFontOf(projectFont::callout, false));
    line->addWidget(title, 1);
    const auto work = workStatus.find(entry.id);
    const std::string shown = work != workStatus.end() ? work->second
                               : entry.status.empty()   ? recordKindLabel(entry.kind)
                                                        : entry.status;
    auto* status = text(q(shown), projectFont::caption, false, true, label);
    status->setObjectName(QStringLiteral("recordStatus"));
    // The captions stand on the title's first baseline.
    const int baseline = std::max(0, title->fontMetrics().ascent() - status->fontMetrics().ascent());
    // With a title ascent of 13 and a caption ascent of 10 the caption moves down by 3, which
    // brings both baselines level.
    status->setContentsMargins(0, baseline, 0, 0);
    line->addWidget(status, 0, Qt::AlignTop);
    // The date goes by the record's own status, whatever its work shows.
    if (isTerminalStatus(entry.status))
        if (const auto date = list.recordCompletionDate(entry)) {
            auto* d = text(monthDay(*date, false), projectFont::caption, false, true, label);
            d->setObjectName(QStringLiteral("recordDate"));
            d->setContentsMargins(0, baseline, 0, 0);
            line->addWidget(d, 0, Qt::AlignTop);
        }
    if (list.board().selectedRecordID() == entry.id) {
        label->setAttribute(Qt::WA_StyledBackground);
        QColor tint = style::accent();
        tint.setAlphaF(0.12f);
        // The selector names this one widget, so the tint does not spread to the labels inside it.
        // HexArgb carries the 12 percent opacity.
        label->setStyleSheet(QStringLiteral("#recordRowLabel { background: %1; }").arg(tint.name(QColor::HexArgb)));
    }
    return label;
}

QWidget* recordRow(const BoardEntry& entry, const BoardWorkStatus& workStatus,
                   BoardProjectsView& list, QWidget* parent) {
    auto* row = new ProjectClickArea(parent);
    row->setObjectName(QStringLiteral("projectRecordRow"));
    row->setProperty("record", q(entry.id));
    row->column()->setContentsMargins(0, 0, 0, 0);
    row->column()->addWidget(recordRowLabel(entry, workStatus, list, row));
    if (list.board().selectedRecordID() == entry.id) row->setProperty("selected", true);
    // The record is copied into the handler, since `entry` is a reference that may not last until
    // the click.
    QObject::connect(row, &ProjectClickArea::clicked, &list,
                     [&list, copy = entry] { list.openEntry(copy); });
    return row;
}

QWidget* BoardProjectCard::featuredRecordRow() {
    auto* row = new ProjectClickArea(this);
    row->setObjectName(QStringLiteral("featuredRecord"));
    auto* line = box(true, 6);
    // featured_ has to be set. The constructor calls this under that test, and there is no other
    // check here.
    const BoardEntry& e = *featured_;
    // In a list too narrow for the row the status and the date end in an ellipsis too, rather
    // than hold the card wider than the list.
    const auto caption = [row](const QString& t) {
        auto* l = new ui::ElidedLabel(t, row, Qt::ElideRight, 1);
        l->setFont(projectFontOf(projectFont::caption, false));
        l->setStyleSheet(secondary());
        // Its whole width where there is room, down to the ellipsis where there is not.
        l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        return l;
    };
    // With an outcome the record's status says how it ended. A decision, goal or milestone is
    // introduced by its kind instead.
    line->addWidget(caption(q(outcome_ ? e.status : recordKindLabel(e.kind))));
    // One line, cut short: a long title must not widen the card past the list.
    auto* title = new ui::ElidedLabel(q(e.title), row, Qt::ElideRight, 1);
    title->setObjectName(QStringLiteral("featuredTitle"));
    title->setFont(projectFontOf(projectFont::caption, false));
    // Its whole width when there is room; the space after it gives way first.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    line->addWidget(title);
    line->addStretch(1);
    // A record that states no creation of its own shows no date.
    const auto date = outcome_ && outcome_->date ? outcome_->date : e.recordedCreationDate;
    // The year is written out here, unlike in the record rows, because a featured record can be of
    // any age.
    if (date) line->addWidget(caption(monthDay(*date, true)));
    row->column()->addLayout(line);
    // Capturing `e` by value copies the whole record, although `e` itself is a reference to
    // featured_.
    connect(row, &ProjectClickArea::clicked, this, [this, e] { list_.openEntry(e); });
    return row;
}

}  // namespace quorlex::board
