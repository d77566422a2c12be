// The owner questions of one board thread in the record pane: the questions waiting for the
// owner's answer (the inbox), or everything else about the thread (questions put to agents, and
// the owner's questions no longer open). It reads and shows only; after a failed refresh the
// inbox offers "Retry". It shows nothing until the store's owner questions belong to the board
// on screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "store/board/BoardQuestionClient.hpp"

class QVBoxLayout;

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::board {

class BoardQuestionSection : public QWidget {
    Q_OBJECT
  public:
    enum class Display { inbox, other };

    // The questions of `threadID` a section shows, in the given order.
    static std::vector<store::OwnerBoardQuestion> selectQuestions(
        const std::vector<store::OwnerBoardQuestion>& rows, const std::string& threadID, Display showing);
    // The word an `other` row shows for its status.
    static QString statusWord(const std::string& status);
    // The short text of a moment: the time alone today, else the date with the time.
    static QString momentText(std::int64_t seconds, std::int64_t now);

    BoardQuestionSection(store::BoardStore& board, Display showing, std::string threadID,
                         QWidget* parent = nullptr);

    // Draws the section as the store stands.
    void refresh();

  private:
    QWidget* questionRow(const store::OwnerBoardQuestion& q);
    QWidget* failureRow();

    store::BoardStore& board_;
    Display showing_;
    std::string threadID_;
    QVBoxLayout* rows_;
    // What was last drawn, so an unrelated board change does not rebuild the rows.
    struct Drawn {
        bool failure = false;
        std::vector<store::OwnerBoardQuestion> rows;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> drawn_;
};

// A task's "Private questions" in the record pane: the heading and both sections of its
// thread, shown while any owner question of the board on screen belongs to that thread.
class BoardPrivateQuestions : public QWidget {
    Q_OBJECT
  public:
    BoardPrivateQuestions(store::BoardStore& board, std::string threadID, QWidget* parent = nullptr);
    BoardQuestionSection& section(BoardQuestionSection::Display showing) const {
        return showing == BoardQuestionSection::Display::inbox ? *inbox_ : *other_;
    }
    void refresh();

  private:
    store::BoardStore& board_;
    std::string threadID_;
    BoardQuestionSection* inbox_;
    BoardQuestionSection* other_;
};

}  // namespace quorlex::board
