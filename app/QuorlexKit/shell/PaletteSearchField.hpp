// The query field at the top of the command palette, and the token that gives the keyboard
// focus back when the palette closes.
//
// The result list is steered from the field while the caret stays in it: Down and Up ask to
// move the highlight, Return to open it, Escape to close the palette. While an input method is
// composing, those keys belong to the input method. The field takes the focus by itself on the
// next turn after it is shown, having first let its token record what had the focus.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QLineEdit>
#include <QPointer>

namespace quorlex::shell {

// One palette showing's memory of the previous keyboard focus: the window, the widget, and
// the text selection when that widget was a text editor. Holds neither alive.
class PaletteInputFocus {
  public:
    struct Selection {
        std::uint64_t location = 0;
        std::uint64_t length = 0;
        bool operator==(const Selection&) const = default;
    };

    // Records the window's focus widget; once only, and nothing when the window has none.
    void capture(QWidget* window);
    // Gives the focus (and the selection, when it still fits the text) back, if that widget
    // still lives in the recorded window. Leaves the token as it is.
    void restore() const;

    QWidget* window() const { return window_; }
    QWidget* responder() const { return responder_; }
    std::optional<Selection> selection() const { return selection_; }

  private:
    QPointer<QWidget> window_;
    QPointer<QWidget> responder_;
    std::optional<Selection> selection_;
};

class PaletteSearchField : public QLineEdit {
    Q_OBJECT
  public:
    static constexpr int height = 26;

    explicit PaletteSearchField(std::shared_ptr<PaletteInputFocus> focus, QWidget* parent = nullptr);

    // The owner's query; written only when it differs, so typing never moves the caret.
    void setQuery(const QString& query);
    // An input method is composing text.
    bool isComposing() const { return composing_; }

  signals:
    // Every edit by the user, with the field's whole text.
    void queryEdited(const QString& text);
    // +1 for Down, -1 for Up; limiting the highlight is the palette's business.
    void moveRequested(int step);
    void submitRequested();
    void cancelRequested();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The command a key stands for; none for keys the field edits with as usual.
    enum class Command { none, down, up, submit, cancel };
    Command commandFor(const QKeyEvent& key) const;

    std::shared_ptr<PaletteInputFocus> focus_;
    bool composing_ = false;
};

}  // namespace quorlex::shell
