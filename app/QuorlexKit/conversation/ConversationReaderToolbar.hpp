// The collapse-all control of a conversation reader, and how a reader hands it to the header
// above it: the header names the context it shows (its scope), the reader publishes its
// controls under the scope it was given, and the header offers them only while the published
// scope is the one it expects, so a reader left from another session or connection cannot
// drive it. A reader outside any header shows the toolbar itself.
#pragma once

#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QToolButton;

namespace quorlex::conversation {

struct ConversationHeaderControls {
    QUuid readerID;
    // The reader has an open response group to collapse.
    bool canCollapse = false;
    std::function<void()> collapse;

    // The action is not compared: a reader rendering again publishes the same controls.
    bool operator==(const ConversationHeaderControls& other) const {
        return readerID == other.readerID && canCollapse == other.canCollapse;
    }
};

struct ConversationHeaderScope {
    const void* client = nullptr;  // the store's daemon client
    std::uint64_t generation = 0;  // the store's terminal-input generation
    std::string session;
    std::int64_t startedAt = 0;
    std::optional<QUuid> readerWindow;  // the open message-reader request
    bool operator==(const ConversationHeaderScope&) const = default;
};

struct ConversationHeaderPresentation {
    ConversationHeaderScope scope;
    ConversationHeaderControls controls;
    bool operator==(const ConversationHeaderPresentation&) const = default;
};

// What a header keeps of its readers' publications: a later present value replaces the kept
// one, an absent one leaves it.
void reducePresentation(std::optional<ConversationHeaderPresentation>& kept,
                        std::optional<ConversationHeaderPresentation> next);
// The controls a header offers: the kept ones, when they were published under the scope it
// expects now and have something to collapse.
std::optional<ConversationHeaderControls> offeredControls(const std::optional<ConversationHeaderPresentation>& kept,
                                                          const ConversationHeaderScope& expected);

class ConversationReaderToolbar : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* collapseHelp = "Collapse all response groups";

    explicit ConversationReaderToolbar(QWidget* parent = nullptr);

    void setControls(ConversationHeaderControls controls);
    const ConversationHeaderControls& controls() const { return controls_; }
    // A symbol in place of the words "Collapse all".
    void setIconsOnly(bool iconsOnly);
    bool iconsOnly() const { return iconsOnly_; }
    QToolButton& collapseButton() { return *button_; }

  private:
    void refresh();

    ConversationHeaderControls controls_;
    bool iconsOnly_ = false;
    QToolButton* button_;
};

}  // namespace quorlex::conversation
