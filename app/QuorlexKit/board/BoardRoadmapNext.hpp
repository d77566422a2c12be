// "Up next" of an expanded project: the backlog records that the board tool's roadmap marks as
// eligible to start, in the roadmap's order. The roadmap is read only where it describes this
// project (the user's own hosted board with its tool available, a subscribed channel naming the
// project, a backlog record of the app's own sources) and again every 60 seconds while shown;
// a roadmap read for another board or project is never drawn.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "board/BoardProjectSummary.hpp"
#include "client/Cancellation.hpp"
#include "store/board/BoardQuestionClient.hpp"
#include "store/board/OwnerBoardQuestions.hpp"

class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::board {

struct RoadmapRequest {
    // None for the demo board, whose roadmap the demo itself answers.
    std::optional<store::OwnerQuestionScope> scope;
    std::string project;
    bool operator==(const RoadmapRequest&) const = default;
};

// "quor" for either product word in any case; else unchanged.
std::string roadmapProjectKey(const std::string& project);
bool isSourceRecord(const BoardEntry& entry);
// A project id the tool may be given as an argument: no leading "-", no control character.
bool isRoadmapProjectArgument(const std::string& project);
std::optional<RoadmapRequest> roadmapRequest(const store::QuorAppStore& store, const BoardProjectSummary& project);
// The backlog records the roadmap marks next, each named by exactly one record's "quor_id".
std::vector<BoardEntry> roadmapNextEntries(const BoardProjectSummary& project, const store::BoardRoadmap& roadmap);

class BoardRoadmapNext : public QWidget {
    Q_OBJECT
  public:
    static constexpr int refreshSeconds = 60;

    BoardRoadmapNext(store::QuorAppStore& store, BoardProjectSummary project,
                     std::function<void(const BoardEntry&)> select, QWidget* parent = nullptr);
    ~BoardRoadmapNext() override;

    const std::vector<BoardEntry>& shownEntries() const { return shown_; }
    // Works the request out again (the store changed) and restarts the reads when it moved.
    void refresh();
    // The same project with its records of now.
    void setProject(BoardProjectSummary project);

  private:
    QCoro::Task<void> follow(RoadmapRequest request, client::CancellationToken cancel);
    QCoro::Task<store::BoardRoadmap> load(RoadmapRequest request);
    void restart();
    void redraw();

    store::QuorAppStore& store_;
    BoardProjectSummary project_;
    std::function<void(const BoardEntry&)> select_;
    std::optional<RoadmapRequest> request_;
    std::optional<std::pair<RoadmapRequest, store::BoardRoadmap>> receipt_;
    std::optional<client::CancellationSource> running_;
    std::vector<BoardEntry> shown_;
    QVBoxLayout* column_;
    bool started_ = false;
    bool drawn_ = false;
};

}  // namespace quorlex::board
