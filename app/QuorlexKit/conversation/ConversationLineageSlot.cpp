/*
 * Hands a control, made on demand, from an outer scope to the slots nested inside it. offer()
 * hangs a child object on the scope; a slot that is shown or reparented walks up its parents in
 * adopt() until it finds such an offer, and calls its maker. After that, show and hide events of
 * the slot or its control lead to fit(), which sets the margins and reports each change to the
 * offer and by signal. The offer keeps the set of slots that show their control, so the scope
 * hears only of the first to appear and the last to go.
 */
#include "conversation/ConversationLineageSlot.hpp"

#include <QEvent>
#include <QVBoxLayout>

#include <set>

namespace quorlex::conversation {

namespace {

// The offer lives on its scope as a child object, and goes with it.
class LineageOffer : public QObject {
  public:
    LineageOffer(QWidget& scope, ConversationLineageSlot::Maker maker, std::function<void(bool)> covered)
        : QObject(&scope), maker(std::move(maker)), covered(std::move(covered)) {
        setObjectName(QStringLiteral("conversationLineageOffer"));
    }
    // A set, not a counter, so that a repeated report from one slot changes nothing. With two
    // slots, the first insert calls covered(true), the second is silent, and only the erase that
    // empties the set calls covered(false).
    void showing(const ConversationLineageSlot* slot, bool shows) {
        const bool before = !shown.empty();
        if (shows)
            shown.insert(slot);
        else
            shown.erase(slot);
        if (covered && before != !shown.empty()) covered(!shown.empty());
    }

    ConversationLineageSlot::Maker maker;
    std::function<void(bool)> covered;
    std::set<const ConversationLineageSlot*> shown;
};

// Looks at direct children only. The name narrows the search, and dynamic_cast confirms the type,
// since LineageOffer has no Q_OBJECT macro for qobject_cast to work with.
LineageOffer* offerOf(const QWidget& scope) {
    for (auto* child : scope.children())
        if (child->objectName() == QLatin1String("conversationLineageOffer"))
            if (auto* offer = dynamic_cast<LineageOffer*>(child)) return offer;
    return nullptr;
}

}  // namespace

void ConversationLineageSlot::offer(QWidget& scope, Maker maker, std::function<void(bool)> covered) {
    auto* old = offerOf(scope);
    if (!maker) {
        delete old;
        return;
    }
    if (old) {
        // Replaced in place, so that the set of showing slots survives a new offer and the slots'
        // pointers to it stay valid.
        old->maker = std::move(maker);
        old->covered = std::move(covered);
    } else {
        new LineageOffer(scope, std::move(maker), std::move(covered));
    }
}

ConversationLineageSlot::ConversationLineageSlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conversationLineageSlot"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

ConversationLineageSlot::~ConversationLineageSlot() {
    if (auto* offer = dynamic_cast<LineageOffer*>(offer_.data())) offer->showing(this, false);
}

// The margins only while the control shows; the scope hears when this slot covers for it.
void ConversationLineageSlot::fit() {
    // isHidden() asks about the control alone, so the margins are right even while the slot or a
    // parent is hidden; isVisible() below needs the whole chain shown.
    const bool shows = control_ && !control_->isHidden();
    layout()->setContentsMargins(shows ? 8 : 0, shows ? 8 : 0, shows ? 8 : 0, 0);
    const bool showing = shows && isVisible();
    if (showing == showing_) return;
    // Set before the calls out, so that a fit() they cause in the same state returns early.
    showing_ = showing;
    if (auto* offer = dynamic_cast<LineageOffer*>(offer_.data())) offer->showing(this, showing);
    emit showingChanged(showing);
}

// Does nothing while a control lives; once that is deleted, the QPointer is null and the next show
// can adopt again. A maker that returns null ends the search: scopes further up are not asked.
void ConversationLineageSlot::adopt() {
    if (control_) return;
    for (const QWidget* scope = parentWidget(); scope; scope = scope->parentWidget()) {
        auto* offer = offerOf(*scope);
        if (!offer || !offer->maker) continue;
        control_ = offer->maker(this);
        if (!control_) return;
        offer_ = offer;
        layout()->addWidget(control_);
        layout()->setAlignment(control_, Qt::AlignLeft);
        // Shown now, as the layout would on its next turn, unless the maker hid it.
        if (!control_->testAttribute(Qt::WA_WState_ExplicitShowHide)) control_->show();
        // The control hides itself while there is no lineage to tell; the slot follows it.
        control_->installEventFilter(this);
        fit();
        return;
    }
}

bool ConversationLineageSlot::event(QEvent* event) {
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        adopt();
        fit();
        break;
    case QEvent::Hide:
        fit();
        break;
    default:
        break;
    }
    return result;
}

// These two events come when the control itself is shown or hidden, even while the slot is not on
// screen.
bool ConversationLineageSlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        fit();
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorlex::conversation
