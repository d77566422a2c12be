/*
 * Turns the current diagnostics into a text report, shows it in a read-only field and copies it on
 * request. The store constructor hands a source and the wall clock to the other constructor, which
 * builds the widgets, starts the timer and draws once. From then on the timer and the store's
 * change signal both lead to refresh(), which asks the source anew and keeps the text in report_.
 * copyReport() passes that same string to the copier, so field and clipboard agree, and copied_
 * carries the outcome into the button's caption.
 */
#include "accounts/ProfileDiagnosticsSheet.hpp"

#include <chrono>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "store/QuorAppStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::accounts {

namespace {

constexpr int margin = 20;
constexpr int itemSpacing = 14;

// Whole seconds since the epoch from the system clock; the cast drops the fraction, so 12.9 s
// counts as 12.
std::int64_t wallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// setText() returns nothing, so reading the text back is how a refused write becomes false. A
// missing clipboard counts as a failure too.
bool writeClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->clear();
    clipboard->setText(text);
    return clipboard->text() == text;
}

}  // namespace

QString diagnosticsBuildText() {
    const QString version = QCoreApplication::applicationVersion();
    // The property can be read only through an application object; without one the variant stays
    // invalid and the build falls back to "local".
    const QVariant build = QCoreApplication::instance()
                               ? QCoreApplication::instance()->property("buildVersion")
                               : QVariant();
    // Only a string property counts: version "1.2" with the string "7" gives "1.2 (7)", while the
    // integer 7 gives "1.2 (local)".
    const QString buildText = build.typeId() == QMetaType::QString ? build.toString() : QString();
    return (version.isEmpty() ? QStringLiteral("development") : version) + QStringLiteral(" (") +
           (buildText.isEmpty() ? QStringLiteral("local") : buildText) + QStringLiteral(")");
}

// The lambda holds a reference to the store and looks the diagnostics up on each call, so the
// store has to outlive the sheet's refreshes.
ProfileDiagnosticsSheet::ProfileDiagnosticsSheet(store::QuorAppStore& store, QWidget* parent)
    : ProfileDiagnosticsSheet([&store]() -> const store::ProfileDiagnostics& {
                                  return store.router().profileDiagnostics();
                              },
                              wallSeconds, parent) {
    // Connected after the delegated constructor has drawn the first report. With the sheet as
    // receiver, Qt drops the connection when the sheet is destroyed.
    connect(&store.router(), &store::RouterStore::profileReadingsChanged, this,
            &ProfileDiagnosticsSheet::refresh);
}

ProfileDiagnosticsSheet::ProfileDiagnosticsSheet(Source source, Clock clock, QWidget* parent)
    : QDialog(parent),
      source_(std::move(source)),
      clock_(std::move(clock)),
      copier_(writeClipboard),
      text_(new QPlainTextEdit(this)),
      copyButton_(new QPushButton(this)),
      timer_(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Profile diagnostics"));
    setMinimumSize(400, 230);
    resize(460, 320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(itemSpacing);

    auto* title = new QLabel(QStringLiteral("Profile diagnostics"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    auto* intro = new QLabel(QStringLiteral("Share this report with the developer if a profile "
                                            "stops updating. It contains check times and failure "
                                            "categories."),
                             this);
    intro->setWordWrap(true);
    intro->setTextFormat(Qt::PlainText);
    intro->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(intro);

    text_->setReadOnly(true);
    // Has to follow setReadOnly(), which sets interaction flags of its own; in the other order
    // selection by keyboard would be lost.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    column->addWidget(text_, 1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    connect(copyButton_, &QPushButton::clicked, this, &ProfileDiagnosticsSheet::copyReport);
    buttons->addWidget(copyButton_);
    buttons->addStretch(1);
    auto* done = new ui::ModalActionButton(QStringLiteral("Done"), ui::ModalKey::dismiss,
                                           ui::ModalButtonRole::none, this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);

    timer_->setInterval(std::chrono::seconds(refreshSeconds));
    connect(timer_, &QTimer::timeout, this, &ProfileDiagnosticsSheet::refresh);
    timer_->start();
    // Fills the report and gives the copy button its first caption; without this call both would
    // stay blank until the first timeout.
    refresh();
}

void ProfileDiagnosticsSheet::refresh() {
    report_ = QString::fromStdString(source_().report(clock_(), diagnosticsBuildText().toStdString()));
    // setPlainText() resets the cursor, the selection and the undo history, so equal text is left
    // alone and a selection survives.
    if (text_->toPlainText() != report_) text_->setPlainText(report_);
    copyButton_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy report"));
}

// The latest attempt decides the caption: a failed copy after a successful one turns "Copied" back
// into "Copy report".
void ProfileDiagnosticsSheet::copyReport() {
    // The report as shown in this tick.
    copied_ = copier_(report_);
    copyButton_->setText(copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy report"));
}

}  // namespace quorlex::accounts
