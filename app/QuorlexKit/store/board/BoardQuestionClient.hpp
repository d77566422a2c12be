// The board command-line tool, run as a child with a fixed small environment, a time limit
// and a cap on its output, and the replies of its questions and roadmap commands. The tool
// itself lives outside this tree; only its command lines and its JSON are relied upon.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/JsonFields.hpp"

namespace quorlex::store {

struct OwnerBoardQuestion {
    std::string id;
    std::int64_t revision = 0;
    std::string taskId;
    std::string threadId;
    std::string taskTitle;
    std::string project;
    std::string question;
    std::optional<std::string> context;
    std::optional<std::string> recommendation;
    std::optional<std::string> escalation;
    std::optional<std::string> answer;
    std::optional<std::string> answeredBy;
    std::optional<std::string> decisionId;
    std::string responder;
    std::string status;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    // Answered by the board's owner with a non-empty answer.
    bool answeredByOwner() const;

    static OwnerBoardQuestion fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const OwnerBoardQuestion&) const = default;
};

struct BoardRoadmap {
    struct Item {
        std::string id;
        bool next = false;
        static Item fromJson(const Json& value);
        OrderedJson toJson() const { return {{"id", id}, {"next", next}}; }
        bool operator==(const Item&) const = default;
    };
    std::string project;
    std::vector<Item> items;

    static BoardRoadmap fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BoardRoadmap&) const = default;
};

// Why a run or its reply was refused; launch, input-output and JSON failures pass through as
// their own exceptions.
class BoardToolError : public std::runtime_error {
  public:
    enum class Kind { tooLarge, unknown, corruptFile };
    BoardToolError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

class BoardQuestionClient {
  public:
    static constexpr std::size_t outputLimit = 4'194'304;
    static constexpr std::size_t chunkSize = 32'768;
    static constexpr int timeLimitSeconds = 15;
    static const std::vector<std::string>& fallbackSearchPath();

    struct Listing {
        std::string boardId;
        bool available = false;
        std::vector<OwnerBoardQuestion> questions;
        static Listing fromJson(const Json& value);
    };

    // `home` is what the tool gets as HOME and where its search path looks for nvm.
    BoardQuestionClient(std::string executable, std::string home)
        : executable_(std::move(executable)), home_(std::move(home)) {}
    // The store's tool: `.local/bin/quor` in the home folder.
    static BoardQuestionClient forHome(const std::string& home);
    const std::string& executable() const { return executable_; }
    const std::string& home() const { return home_; }

    // Runs the tool off the main thread; the bytes it printed on success.
    QCoro::Task<std::string> run(std::vector<std::string> arguments,
                                 std::optional<std::string> input = {}) const;
    QCoro::Task<Listing> questions(std::string boardID) const;
    QCoro::Task<BoardRoadmap> roadmap(std::string project) const;

    // The tool's PATH: the fallback folders, preceded by a private nvm Node.js 24 when the
    // fallback holds no node of its own.
    static std::string searchPath(const std::string& home,
                                  const std::vector<std::string>& fallback);
    enum class EntryType { directory, regularFile };
    // Ours, of that type (a symbolic link never passes), writable by nobody else.
    static bool isPrivateEntry(const std::string& path, EntryType type);

    // The blocking run itself, for the worker thread.
    static std::string runBlocking(const std::string& executable,
                                   const std::vector<std::string>& arguments,
                                   const std::optional<std::string>& input,
                                   const std::string& home);

  private:
    std::string executable_;
    std::string home_;
};

}  // namespace quorlex::store
