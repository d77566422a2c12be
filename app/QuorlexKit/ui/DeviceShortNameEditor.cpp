/*
 * Switches between a badge button and an inline editor, and runs the caller's asynchronous save.
 * The state lies in editing_, saving_ and error_; methods change these and then call refresh(),
 * which carries them over to the widgets. Editing starts with a copy of the name, save() checks
 * the draft, and runSave() awaits the operation and either closes the editor or shows the failure.
 * A successful save does not change the name shown at rest: the caller has to pass the new one to
 * setName().
 */
#include "ui/DeviceShortNameEditor.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/DeviceBadge.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {
namespace {

constexpr qreal pencilSize = 11;
constexpr qreal badgePencilGap = 4;
constexpr qreal verticalPadding = 3;

// The badge and a pencil, hit-testable over its whole rectangle.
class BadgeButton : public QAbstractButton {
  public:
    explicit BadgeButton(QWidget* parent) : QAbstractButton(parent) {
        // The button can be reached with Tab, but a mouse click does not give it the focus and so
        // draws no focus ring.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setShortName(const QString& name) {
        shortName_ = name;
        updateGeometry();
        update();
    }

    // A badge of 32 by 16 gives 32 + 4 + 11 = 47 wide and max(16, 11) + 2 * 3 = 22 high.
    QSize sizeHint() const override {
        const QSizeF badge = DeviceBadge::sizeFor(shortName_);
        return {int(std::ceil(badge.width() + badgePencilGap + pencilSize)),
                int(std::ceil(std::max(badge.height(), pencilSize) + 2 * verticalPadding))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const Appearance a = Theme::shared().appearance();
        QPainter painter(this);
        const QSizeF badge = DeviceBadge::sizeFor(shortName_);
        DeviceBadge::paint(painter, QPointF(0, (height() - badge.height()) / 2), shortName_, a);
        const QPixmap pencil = symbolPixmap(QStringLiteral("pencil"), pencilSize,
                                            systemColor(SystemColor::secondary, a), devicePixelRatioF());
        painter.drawPixmap(QPointF(badge.width() + badgePencilGap, (height() - pencilSize) / 2), pencil);
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(systemColor(SystemColor::accent, a), 1));
            // The half-pixel inset keeps the whole one-pixel stroke inside the widget, where its
            // outer half would otherwise be clipped.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }

  private:
    QString shortName_;
};

}  // namespace

QString DeviceShortNameEditor::invalidNameSentence() {
    return QStringLiteral("Use four uppercase letters or digits.");
}

// Counts UTF-8 bytes, not characters: two accented letters of two bytes each pass the length test
// but fail the range test, as no byte of a non-ASCII character lies in A-Z or 0-9. "AB12" passes;
// "ab12" and an empty draft fail.
bool DeviceShortNameEditor::isValidShortName(const QString& draft) {
    const QByteArray bytes = draft.toUtf8();
    if (bytes.size() != 4) return false;
    for (char c : bytes)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

DeviceShortNameEditor::DeviceShortNameEditor(const QString& name, const QString& device,
                                             const QString& scope, SaveOperation save, QWidget* parent)
    : QWidget(parent), name_(name), device_(device), scope_(scope), saveOperation_(std::move(save)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignRight);

    rest_ = new QWidget;
    auto* restRow = new QHBoxLayout(rest_);
    restRow->setContentsMargins(0, 0, 0, 0);
    auto* badgeButton = new BadgeButton(rest_);
    badgeButton_ = badgeButton;
    restRow->addWidget(badgeButton_, 0, Qt::AlignRight);
    column->addWidget(rest_, 0, Qt::AlignRight);

    editor_ = new QWidget;
    auto* editorColumn = new QVBoxLayout(editor_);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(4);
    auto* row = new QHBoxLayout;
    field_ = new QLineEdit;
    field_->setPlaceholderText(QStringLiteral("AB12"));
    field_->setFixedWidth(62);
    field_->setFont(uiFont(12, QFont::Normal, FontDesign::monospaced));
    field_->setAccessibleName(QStringLiteral("Short name for ") + device_);
    field_->installEventFilter(this);
    saveButton_ = new QPushButton(QStringLiteral("Save"));
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"));
    for (QPushButton* b : {saveButton_, cancelButton_}) {
        // Push buttons in a QDialog are auto-default, so Return in the field could also click one
        // of them; here it should reach save() through returnPressed only.
        b->setAutoDefault(false);
        b->setFont(uiFont(11));
    }
    row->addWidget(field_);
    row->addWidget(saveButton_);
    row->addWidget(cancelButton_);
    // The row has no parent widget until now; adding it makes the field and both buttons children
    // of editor_.
    editorColumn->addLayout(row);
    caption_ = new QLabel;
    caption_->setTextFormat(Qt::PlainText);
    caption_->setFont(uiFont(11));
    caption_->setAlignment(Qt::AlignRight);
    editorColumn->addWidget(caption_, 0, Qt::AlignRight);
    column->addWidget(editor_, 0, Qt::AlignRight);

    connect(badgeButton_, &QAbstractButton::clicked, this, &DeviceShortNameEditor::startEditing);
    connect(field_, &QLineEdit::returnPressed, this, &DeviceShortNameEditor::save);
    connect(saveButton_, &QPushButton::clicked, this, &DeviceShortNameEditor::save);
    connect(cancelButton_, &QPushButton::clicked, this, &DeviceShortNameEditor::cancel);
    connect(&Theme::shared(), &Theme::appearanceChanged, this, &DeviceShortNameEditor::refresh);
    refresh();
}

// Leaves a draft in progress alone, since the field is filled only by startEditing().
void DeviceShortNameEditor::setName(const QString& name) {
    name_ = name;
    refresh();
}

QString DeviceShortNameEditor::restHint() const {
    return QStringLiteral("Edit short name. ") + scope_;
}

QString DeviceShortNameEditor::captionText() const {
    return error_.value_or(scope_);
}

void DeviceShortNameEditor::startEditing() {
    field_->setText(name_);
    error_.reset();
    editing_ = true;
    refresh();
    focusFieldLater();
}

void DeviceShortNameEditor::focusFieldLater() {
    // Runs once control is back in the event loop, when refresh() has made the editor visible; a
    // hidden field could not take the focus. With field_ as context, the call is dropped if the
    // field is destroyed first.
    QTimer::singleShot(0, field_, [field = field_] { field->setFocus(Qt::OtherFocusReason); });
}

void DeviceShortNameEditor::save() {
    // The field stays enabled during a save, so Return can arrive again; saving_ stops a second
    // operation from starting.
    if (saving_ || !editing_) return;
    const QString draft = field_->text();
    if (!isValidShortName(draft)) {
        error_ = invalidNameSentence();
        refresh();
        return;
    }
    saving_ = true;
    refresh();
    // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
    runSave(draft);
}

QCoro::Task<> DeviceShortNameEditor::runSave(QString name) {
    QPointer<DeviceShortNameEditor> self(this);
    const std::uint64_t generation = ++generation_;
    // The operation is copied into this frame: it must outlive the editor while it runs.
    const SaveOperation operation = saveOperation_;
    const std::optional<QString> failure = co_await operation(name);
    // The editor may be gone after the wait, so self is tested before generation_ or any other
    // member is read. A run that is no longer the latest leaves the state alone.
    if (!self || generation != generation_) co_return;
    saving_ = false;
    if (failure) {
        error_ = failure;
        focusFieldLater();
    } else {
        editing_ = false;
        error_.reset();
    }
    refresh();
}

// Refused during a save, so the editor is still open when the result arrives and a failure has a
// place to be shown.
void DeviceShortNameEditor::cancel() {
    if (saving_) return;
    editing_ = false;
    error_.reset();
    refresh();
}

bool DeviceShortNameEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the ShortcutOverride makes Qt deliver Escape as a normal key press instead of
        // triggering a shortcut. Cancelling has to wait for that press: done earlier, it would
        // clear editing_ and let the press through to the window. During a save Escape is
        // swallowed without effect.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && editing_) {
            // Escape belongs to the field while editing, not to the window's Cancel.
            if (event->type() == QEvent::KeyPress) cancel();
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DeviceShortNameEditor::refresh() {
    // The cast holds because badgeButton_ is set once, in the constructor, to a BadgeButton.
    static_cast<BadgeButton*>(badgeButton_)->setShortName(name_);
    badgeButton_->setAccessibleName(QStringLiteral("Edit short name for ") + device_);
    badgeButton_->setProperty("accessibleValue", name_);
    setHelpText(badgeButton_, restHint());
    rest_->setVisible(!editing_);
    editor_->setVisible(editing_);
    saveButton_->setEnabled(!saving_);
    cancelButton_->setEnabled(!saving_);
    caption_->setText(captionText());
    QPalette p = caption_->palette();
    p.setColor(QPalette::WindowText,
               Theme::color(error_ ? SystemColor::red : SystemColor::secondary));
    caption_->setPalette(p);
}

}  // namespace quorlex::ui
