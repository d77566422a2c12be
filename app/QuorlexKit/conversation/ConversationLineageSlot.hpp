// Where a conversation view puts the lineage control (the conversation's earlier chats and its
// usage): in place of the messages while there are none, and in the history text above the
// first message once there are. The control belongs to whoever knows the session: a
// widget offers a maker to the views inside it, and each slot takes its control from the
// nearest widget above it that offers one, once it is shown. Without an offer, or while the
// control has no lineage to tell and hides, the slot takes no room.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorlex::conversation {

class ConversationLineageSlot : public QWidget {
    Q_OBJECT
  public:
    // Makes the control as a child of the widget it is given.
    using Maker = std::function<QWidget*(QWidget* parent)>;
    // The views inside `scope` take their lineage controls from `maker`; an empty one withdraws.
    // `covered` is told whether a slot inside shows its control now, so that a scope that shows
    // the lineage elsewhere too can step back meanwhile.
    static void offer(QWidget& scope, Maker maker, std::function<void(bool)> covered = {});

    explicit ConversationLineageSlot(QWidget* parent = nullptr);
    ~ConversationLineageSlot() override;
    QWidget* control() const { return control_; }
    // Whether the control is on screen in this slot.
    bool showsControl() const { return showing_; }
    // Takes the control now if one is offered above; the slot does so itself when shown.
    void adopt();

  signals:
    // The control came on screen in this slot, or left it.
    void showingChanged(bool shows);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fit();

    QPointer<QWidget> control_;
    QPointer<QObject> offer_;
    bool showing_ = false;
};

}  // namespace quorlex::conversation
