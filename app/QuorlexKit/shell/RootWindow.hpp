// The content of a workspace window: the header (product mark or the archive's back button,
// the section switcher, search and new-session buttons), the section content, the error and
// status banners, the disconnected view, the sheet presenter that shows the model's
// active sheet as a window-modal dialog and clears it when the dialog closes, and the command
// palette laid over all of it while the model presents one.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "shell/ShellModel.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace quorlex::ui {
class SegmentedSelector;
class WorkspaceEnvironment;
}

namespace quorlex::shell {

class WindowHeader;
class WorkspaceFeedback;

class RootWindow : public QWidget {
    Q_OBJECT
  public:
    // The widget of a section; the store's views plug in here.
    using ContentProvider = std::function<QWidget*(AppSection section, QWidget* parent)>;
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;

    RootWindow(WorkspaceShellModel& model, ContentProvider content, QWidget* parent = nullptr);
    ~RootWindow() override;

    // Sheets by name; the connection settings and the coding-agent setup are built in.
    void registerSheet(const SheetName& name, SheetFactory factory);
    QDialog* presentedSheet() const { return sheet_; }
    WindowHeader* header() const { return header_; }
    ui::SegmentedSelector* switcher() const;
    QWidget* disconnectedView() const { return disconnected_; }
    QWidget* currentContent() const;
    WorkspaceFeedback* feedbackBanner() const { return feedbackBanner_; }
    WorkspaceFeedback* progressBanner() const { return progressBanner_; }
    // The palette over the content while it is presented; a fresh one for each showing.
    QWidget* commandPalette() const { return palette_; }
    // The content width and compact session list flag published to the sections.
    ui::WorkspaceEnvironment* environment() const { return environment_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildDisconnectedView();
    void buildBanners();
    void placeBanners();
    void refresh();
    void refreshHeader();
    void refreshContent();
    void refreshBanners();
    void presentSheet();
    void presentCommandPalette();

    WorkspaceShellModel& model_;
    ContentProvider content_;
    std::map<SheetName, SheetFactory> sheets_;
    std::map<AppSection, QWidget*> sectionWidgets_;
    QPointer<QDialog> sheet_;
    QPointer<QWidget> palette_;
    SheetName sheetName_;
    WindowHeader* header_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* disconnected_ = nullptr;
    QLabel* issueText_ = nullptr;
    WorkspaceFeedback* progressBanner_ = nullptr;
    WorkspaceFeedback* feedbackBanner_ = nullptr;
    ui::WorkspaceEnvironment* environment_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace quorlex::shell
