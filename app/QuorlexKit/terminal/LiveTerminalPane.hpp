// A session's live terminal as a widget the workspace mounts: the canvas bound to one session
// of the store, polled while the pane is shown, with typed keys sent through the store's
// terminal input queue. Hidden, it stops polling; shown again, it rebinds and repaints.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "store/QuorAppStore.hpp"
#include "terminal/LiveTerminalCoordinator.hpp"
#include "terminal/SessionTerminalCanvas.hpp"

namespace quorlex::terminal {

class LiveTerminalPane : public QWidget {
    Q_OBJECT

  public:
    LiveTerminalPane(store::QuorAppStore& store, std::string sessionId,
                     QWidget* parent = nullptr);
    ~LiveTerminalPane() override;

    const std::string& sessionId() const { return sessionId_; }
    void setSessionId(std::string sessionId);
    SessionTerminalCanvas& canvas() { return *canvas_; }
    LiveTerminalCoordinator& coordinator() { return *coordinator_; }

    // The settings key of the terminal text size.
    static constexpr const char* fontSizeKey = "terminalFontSize";

    // Which agent's prompt draft the terminal may edit, or none.
    static std::optional<SessionKind> draftEditorFor(const SessionSnapshot& session,
                                                     const store::QuorAppStore& store);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    LiveTerminalInputs inputsFor(const SessionSnapshot& session) const;
    void applyCanvasInputs(const SessionSnapshot& session);
    void pasteImage(const TerminalClipboardImage& image, const SessionSnapshot& session,
                    const std::shared_ptr<client::QuorRadozuClient>& client);

    store::QuorAppStore& store_;
    std::string sessionId_;
    SessionTerminalCanvas* canvas_;
    std::unique_ptr<LiveTerminalCoordinator> coordinator_;
};

}  // namespace quorlex::terminal
