// The sheet with the plain-text report of the profiles whose readings keep failing, for the
// user to copy and send to the developer. It rebuilds the report once a minute while open and
// whenever the store's diagnostics change, so the time and the tracked minutes advance.
#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>

#include "store/router/ProfileDiagnostics.hpp"

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::accounts {

// The application's version and build, "development (local)" when the application names
// neither (its version, and its "buildVersion" property).
QString diagnosticsBuildText();

class ProfileDiagnosticsSheet : public QDialog {
    Q_OBJECT
  public:
    using Source = std::function<const store::ProfileDiagnostics&()>;
    using Clock = std::function<std::int64_t()>;
    // Where the clipboard write goes; false when it failed.
    using Copier = std::function<bool(const QString&)>;

    static constexpr int refreshSeconds = 60;

    explicit ProfileDiagnosticsSheet(store::QuorAppStore& store, QWidget* parent = nullptr);
    // Over any diagnostics and clock; refresh() redraws after the diagnostics change.
    ProfileDiagnosticsSheet(Source source, Clock clock, QWidget* parent = nullptr);

    void setCopier(Copier copier) { copier_ = std::move(copier); }
    void refresh();
    void copyReport();

    QString reportText() const { return report_; }
    bool copied() const { return copied_; }
    QPushButton* copyButton() const { return copyButton_; }
    QTimer* refreshTimer() const { return timer_; }

  private:
    Source source_;
    Clock clock_;
    Copier copier_;
    QString report_;
    bool copied_ = false;
    QPlainTextEdit* text_;
    QPushButton* copyButton_;
    QTimer* timer_;
};

}  // namespace quorlex::accounts
