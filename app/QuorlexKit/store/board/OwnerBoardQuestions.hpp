// The owner questions of the hosted board on screen, read with the board tool. A refresh
// applies its result only while its scope and generation are still the current ones, so a
// reply for a board that is gone, or one overtaken by a newer refresh, changes nothing.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "store/board/BoardCatalog.hpp"
#include "store/board/BoardQuestionClient.hpp"
#include "store/Observable.hpp"

namespace quorlex::store {

struct OwnerQuestionScope {
    std::string boardID;
    BoardInsightScope source;
    bool operator==(const OwnerQuestionScope&) const = default;
};

// "brd_" and 1 to 124 further ASCII letters, digits, "-" or "_".
bool isOwnerQuestionBoardID(const std::string& id);
// Newest first by `updatedAt`, ties by descending id.
void sortOwnerQuestions(std::vector<OwnerBoardQuestion>& rows);

class OwnerBoardQuestions : public QObject {
    Q_OBJECT
  public:
    explicit OwnerBoardQuestions(BoardQuestionClient client, QObject* parent = nullptr);

    const std::optional<OwnerQuestionScope>& scope() const { return scope_; }
    const std::vector<OwnerBoardQuestion>& rows() const { return rows_; }
    bool unavailable() const { return unavailable_; }
    bool loaded() const { return loaded_; }
    bool available() const { return available_; }
    std::uint64_t generation() const { return generation_; }
    const BoardQuestionClient& client() const { return client_; }

    void setRows(std::vector<OwnerBoardQuestion> rows);
    void setUnavailable(bool value) { unavailable_ = value; }
    void setLoaded(bool value) { loaded_ = value; }
    void setAvailable(bool value) { available_ = value; }
    // Called after the rows changed to a different value.
    std::function<void()> onRowsChanged;

    void reset(std::optional<OwnerQuestionScope> to);
    QCoro::Task<void> refresh(OwnerQuestionScope scope);

  signals:
    void changed();

  private:
    BoardQuestionClient client_;
    std::optional<OwnerQuestionScope> scope_;
    std::vector<OwnerBoardQuestion> rows_;
    Observable<bool> unavailable_{false};
    Observable<bool> loaded_{false};
    Observable<bool> available_{false};
    std::uint64_t generation_ = 0;
};

}  // namespace quorlex::store
