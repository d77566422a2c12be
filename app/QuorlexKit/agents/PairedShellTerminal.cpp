#include "agents/PairedShellTerminal.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

#include "client/CancellableSleep.hpp"
#include "model/ProductNames.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"
#include "term/TerminalReplay.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "ui/FontSizes.hpp"
#include "ui/LinkedText.hpp"

namespace quorlex::agents {

namespace {

std::atomic<int> loops{0};

struct LoopCount {
    LoopCount() { ++loops; }
    ~LoopCount() { --loops; }
    LoopCount(const LoopCount&) = delete;
    LoopCount& operator=(const LoopCount&) = delete;
};

}  // namespace

int PairedShellTerminal::runningLoops() { return loops.load(); }

int PairedShellTerminal::clampedFontSize(int size) { return std::clamp(size, 9, 32); }

QString PairedShellTerminal::screenText(const SessionSnapshot& session) {
    QStringList lines;
    for (const auto& line : session.screenLines)
        lines << QString::fromStdString(term::strippingControlCharacters(line));
    return lines.join(QLatin1Char('\n'));
}

PairedShellTerminal::PairedShellTerminal(SessionSnapshot session,
                                         std::shared_ptr<client::QuorRadozuClient> client,
                                         std::optional<ProjectContinuation> requiredLink,
                                         QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      requiredLink_(std::move(requiredLink)),
      text_(new QPlainTextEdit(this)),
      notice_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    notice_->setObjectName(QStringLiteral("pairedShellNoAccess"));
    notice_->setWordWrap(true);
    notice_->setContentsMargins(12, 12, 12, 12);
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice_->setForegroundRole(QPalette::PlaceholderText);
    notice_->setText(QString::fromStdString(displayCloudName(session_.deviceLabel)) +
                     QStringLiteral(" grants this computer no read access to this session."));
    notice_->hide();
    column->addWidget(notice_, 1);
    column->addWidget(text_);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                   Qt::LinksAccessibleByMouse);
    // Lines are never wrapped or cut: long ones scroll.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->document()->setDocumentMargin(6);
    const auto applyTextSize = [this](int size) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        ui::setFontPixels(font, clampedFontSize(size));
        text_->setFont(font);
    };
    applyTextSize(terminal::TerminalTextSize::current());
    connect(&terminal::TerminalTextSize::shared(), &terminal::TerminalTextSize::changed, text_,
            applyTextSize);
    text_->viewport()->installEventFilter(this);
    display(session_);
    if (client) {
        [[maybe_unused]] auto loop = refreshLoop(std::move(client), cancel_.token());
    }
}

PairedShellTerminal::~PairedShellTerminal() { cancel_.cancel(); }

bool PairedShellTerminal::accepts(const SessionSnapshot& reply) const {
    if (reply.id != session_.id || reply.deviceId != session_.deviceId ||
        reply.startedAt != session_.startedAt)
        return false;
    return !requiredLink_ || reply.projectContinuation == requiredLink_;
}

void PairedShellTerminal::display(const SessionSnapshot& shown) {
    const QString text = screenText(shown);
    if (text_->toPlainText() == text) return;
    text_->setPlainText(text);
    markLinks();
}

std::optional<QString> PairedShellTerminal::noticeText() const {
    if (notice_->isHidden()) return std::nullopt;
    return notice_->text();
}

void PairedShellTerminal::showNoReadAccess(bool shown) {
    notice_->setVisible(shown);
    text_->setVisible(!shown);
}

void PairedShellTerminal::markLinks() {
    QTextCharFormat link;
    link.setAnchor(true);
    link.setFontUnderline(true);
    link.setForeground(text_->palette().link());
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next()) {
        for (const ui::TextLink& found : ui::linkedText(block.text()).links) {
            QTextCursor range(block);
            range.setPosition(block.position() + found.start);
            range.setPosition(block.position() + found.start + found.length, QTextCursor::KeepAnchor);
            link.setAnchorHref(found.url.toString(QUrl::FullyEncoded));
            range.mergeCharFormat(link);
        }
    }
}

std::optional<QString> PairedShellTerminal::linkAt(QPoint position) const {
    const QString href = text_->anchorAt(position);
    if (href.isEmpty()) return std::nullopt;
    return href;
}

bool PairedShellTerminal::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text_->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && (press->modifiers() & Qt::ControlModifier)) {
            if (const auto link = linkAt(press->position().toPoint())) {
                emit linkActivated(QUrl(*link));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> PairedShellTerminal::refreshLoop(std::shared_ptr<client::QuorRadozuClient> daemon,
                                                   client::CancellationToken cancel) {
    LoopCount counted;
    QPointer<PairedShellTerminal> self(this);
    const std::string id = session_.id;
    refreshing_ = true;
    while (!cancel.isCancelled()) {
        std::optional<SessionSnapshot> reply;
        try {
            reply = co_await store::QuorAppStore::inspectSession(daemon, id, cancel);
        } catch (const client::Cancelled&) {
            co_return;
        } catch (const QuorRPCError& error) {
            // A refused read says so in place of an empty screen; other failures are not
            // shown. Either way it is asked again after the pause, as a grant may change.
            if (error.kind() == QuorRPCError::Kind::daemonError &&
                error.code() == quor_protocol::error_code::forbidden && self)
                showNoReadAccess(true);
        } catch (...) {
        }
        if (!self || cancel.isCancelled()) co_return;
        if (reply) {
            showNoReadAccess(false);
            if (!accepts(*reply)) {
                // Another run, or the hand-off moved on: back to what the caller gave.
                inspected_.reset();
                display(session_);
                refreshing_ = false;
                co_return;
            }
            if (inspected_ != reply) {
                inspected_ = *reply;
                display(*inspected_);
            }
            if (reply->endedAt) {
                refreshing_ = false;
                co_return;
            }
        }
        try {
            co_await client::sleepFor(refreshPause, cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
        if (!self) co_return;
    }
}

}  // namespace quorlex::agents
