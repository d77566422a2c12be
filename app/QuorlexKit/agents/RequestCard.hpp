// The card above a session's terminal while the agent waits on a question the holder recognised
// on its screen (a tool permission, a folder trust, a resume after a usage reset). Each button
// answers through the store's guarded session action with the snapshot the user saw, so a
// changed prompt is never answered. While the message history covers the terminal a plain
// notice stands in for the card.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "model/SessionSnapshot.hpp"
#include "ui/Colors.hpp"

class QAbstractButton;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

enum class RequestChoice { none, notice, permission, folderTrust, resetReady };

RequestChoice requestChoice(const SessionSnapshot& session, bool historyCurrent);

struct RequestCardButton {
    QString label;
    QFont::Weight weight = QFont::Medium;
    bool prominent = false;
    std::optional<ui::ThemeColor> tint;
    QString help;
    SessionActionKind action = SessionActionKind::approve;
};

struct RequestCardLook {
    QString symbol;
    ui::ThemeColor colour;
    double backgroundOpacity = 0.12;
    QString title;
    QString subtitle;
    std::vector<RequestCardButton> buttons;
};

// The look of a card kind; none for `none` and `notice`.
std::optional<RequestCardLook> requestCardLook(RequestChoice choice);

class RequestBanner : public QWidget {
    Q_OBJECT
  public:
    explicit RequestBanner(store::QuorAppStore& store, QWidget* parent = nullptr);

    void setSession(const SessionSnapshot& session, bool historyCurrent);
    RequestChoice choice() const { return choice_; }
    // The buttons of the card shown, left to right.
    QList<QAbstractButton*> buttons() const;

  signals:
    // "Review in Terminal": the owner closes the message history.
    void reviewInTerminal();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    store::QuorAppStore& store_;
    SessionSnapshot seen_;
    RequestChoice choice_ = RequestChoice::none;
    std::optional<RequestCardLook> look_;
    QWidget* content_ = nullptr;
};

}  // namespace quorlex::agents
