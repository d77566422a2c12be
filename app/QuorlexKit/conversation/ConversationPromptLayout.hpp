// The conversation above the live prompt: the prompt's height range and automatic height
// from the terminal's line height, and the split that stacks the two with a handle between
// them. Each session keeps its own prompt height in the workspace restoration; a double
// click on the handle (or Return on it) gives the automatic height back.
#pragma once

#include <functional>

#include <QWidget>

#include <optional>

#include "model/SessionActivity.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/SessionWorkspaceRestoration.hpp"

class QSplitter;

namespace quorlex::conversation {

inline constexpr int promptHandleHeight = 10;

struct ConversationPromptLayout {
    double available = 0;  // the area less the handle
    double lowest = 0;
    double highest = 0;
    double automaticHeight = 0;
    bool operator==(const ConversationPromptLayout&) const = default;

    // None when the session shows no live prompt or the area is too small for both.
    static std::optional<ConversationPromptLayout> of(const SessionSnapshot& session, int fontSize,
                                                      const std::optional<SessionActivity>& activity, double height);
    // The same from a line height, for the arithmetic alone.
    static std::optional<ConversationPromptLayout> fromLineHeight(double lineHeight, double height);

    double clamp(double h) const { return std::min(std::max(h, lowest), highest); }
    // The height in force for a stored fraction (none: automatic).
    double height(std::optional<double> fraction) const;
};

class ConversationPromptSplit : public QWidget {
    Q_OBJECT
  public:
    // The restoration is looked up at each use: a store replaces it when its connection changes.
    using Restoration = std::function<store::SessionWorkspaceRestoration&()>;
    explicit ConversationPromptSplit(Restoration restoration, QWidget* parent = nullptr);
    // A restoration that outlives the split.
    explicit ConversationPromptSplit(store::SessionWorkspaceRestoration& restoration,
                                     QWidget* parent = nullptr)
        : ConversationPromptSplit([&restoration]() -> store::SessionWorkspaceRestoration& {
              return restoration;
          }, parent) {}

    // Puts the two views in; the split owns them from then on.
    void setViews(QWidget* conversation, QWidget* prompt);
    // `showsConversation` is off outside the conversation mode: the prompt then fills the split.
    void setSession(const SessionSnapshot& session, int fontSize, bool showsConversation = true);
    const std::optional<ConversationPromptLayout>& layout() const { return layout_; }
    QSplitter& splitter() { return *splitter_; }
    int promptHeight() const;
    // A change of the prompt's height by `delta` points, stored for the session.
    void commit(double delta);
    void restoreAutomatic();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    void moved();

    Restoration restoration_;
    QSplitter* splitter_;
    SessionSnapshot session_;
    int fontSize_ = 19;
    bool showsConversation_ = true;
    std::optional<ConversationPromptLayout> layout_;
    bool placing_ = false;
};

}  // namespace quorlex::conversation
