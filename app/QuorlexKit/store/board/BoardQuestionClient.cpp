// The board command-line tool as a child process: its environment is HOME and PATH only, its
// output is read in bounded chunks, and a run that overruns its time is asked to end, then killed.
#include "store/board/BoardQuestionClient.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>

#include "client/WorkerPools.hpp"
#include "store/NaturalText.hpp"
#include "sys/fd.hpp"
#include "sys/spawn.hpp"

namespace quorlex::store {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string joined(const std::vector<std::string>& folders) {
    std::string out;
    for (const auto& f : folders) out += (out.empty() ? "" : ":") + f;
    return out;
}

// Follows symbolic links, so a linked node counts here, unlike in isPrivateEntry.
bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// An empty piece is refused, which rules out a name such as v24..1.
bool allDigits(const std::string& piece) {
    return !piece.empty() &&
           std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "v24.<digits>.<digits>" and nothing else.
bool isNode24Name(const std::string& name) {
    if (name.empty() || name.front() != 'v') return false;
    std::vector<std::string> pieces(1);
    for (char c : name.substr(1)) {
        if (c == '.')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    // v24.3.0 splits into 24, 3 and 0 and passes; v24.3 has only two pieces, and v24.3.0-rc ends
    // in a piece that is not all digits.
    return pieces.size() == 3 && pieces[0] == "24" &&
           std::all_of(pieces.begin(), pieces.end(), allDigits);
}

// The child in a process group of its own, reaped on every way out. It is asked once to end;
// a group still running a grace period later is killed, so a tool that ignores the request, or
// a child of it that holds the output open, cannot hold a worker for ever.
class RunningTool {
  public:
    static constexpr auto grace = std::chrono::seconds(2);

    explicit RunningTool(pid_t pid) : pid_(pid) {}
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;
    // This does the work when an exception leaves runBlocking, for example on too much output. It
    // may block for the two seconds of grace before the kill. Once a status is held it does
    // nothing, because the system may have given the pid to another process.
    ~RunningTool() {
        if (status_) return;
        terminate();
        const auto until = Clock::now() + grace;
        while (!reap(true) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (status_) return;
        kill();
        reap(false);
    }
    // The negative pid addresses the whole process group, which the spawn options create with the
    // child's pid as its id. Repeated calls must not move terminatedAt_: the loops in runBlocking
    // call this on every round after the deadline, and a later time would put off the kill for
    // ever.
    void terminate() {
        if (terminated_) return;
        terminated_ = true;
        terminatedAt_ = Clock::now();
        ::kill(-pid_, SIGTERM);
    }
    // Once the grace after the request has passed, the whole group is killed; true when it was.
    bool killIfOverdue() {
        if (!terminated_ || Clock::now() < terminatedAt_ + grace) return false;
        kill();
        return true;
    }
    // Milliseconds until the grace runs out, or -1 before the request.
    int graceLeftMs() const {
        if (!terminated_) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(terminatedAt_ + grace - Clock::now());
        // Held at 0 because poll takes a negative wait as no limit. Half a second after the
        // request this gives about 1500.
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    // With nohang it returns at once, false while no status is to be had; without it, it waits for
    // the exit. The status is kept, so the child is not waited for again after it has been
    // collected.
    bool reap(bool nohang) {
        if (status_) return true;
        status_ = quor_sys::wait_status(pid_, nohang);
        return status_.has_value();
    }
    // A tool ended by a signal has not succeeded, whatever it printed.
    bool succeeded() const { return status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0; }

  private:
    void kill() {
        if (killed_) return;
        killed_ = true;
        ::kill(-pid_, SIGKILL);
    }

    pid_t pid_;
    // Plain values: gcc 12 takes an optional time point here for uninitialised.
    bool terminated_ = false;
    // Means something only once terminated_ is true; both readers check that first.
    Clock::time_point terminatedAt_{};
    bool killed_ = false;
    std::optional<int> status_;
};

// Writes the input with SIGPIPE held back on this thread, so a child that stops reading
// yields EPIPE rather than ending the app.
void writeInput(int fd, const std::string& input) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Blocks the signal for this thread only, and keeps the former mask so that a pooled worker is
    // handed back unchanged.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const int error = quor_sys::write_all(fd, input);
    if (error != 0) {
        // A failed write leaves SIGPIPE pending on this thread. It must be taken off before the
        // mask is restored, or it would be delivered then and end the app. The zero timeout makes
        // this a check and not a wait.
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Thrown only after the mask is back. A result that is not a positive errno is reported as
    // EIO.
    if (error != 0) throwErrno(error > 0 ? error : EIO, "writing the board tool's input");
}

}  // namespace

const std::vector<std::string>& BoardQuestionClient::fallbackSearchPath() {
    static const std::vector<std::string> folders{"/opt/homebrew/bin", "/usr/local/bin",
                                                  "/usr/bin", "/bin"};
    return folders;
}

BoardQuestionClient BoardQuestionClient::forHome(const std::string& home) {
    return BoardQuestionClient(home + "/.local/bin/quor", home);
}

// Uses lstat, so a symbolic link is judged as a link and fits neither type. The entry must belong
// to the effective user and be writable by nobody else: mode 0755 passes, 0775 does not.
bool BoardQuestionClient::isPrivateEntry(const std::string& path, EntryType type) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    const bool typeMatches = type == EntryType::directory ? S_ISDIR(st.st_mode)
                                                          : S_ISREG(st.st_mode);
    return typeMatches && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Builds the child's PATH. If a fallback folder already holds an executable node, the fallback
// list is enough. Otherwise the bin folder of a version 24 node under .nvm in the home goes in
// front of it. A failed check on the way leads back to the plain list and not to an error.
std::string BoardQuestionClient::searchPath(const std::string& home,
                                            const std::vector<std::string>& fallback) {
    const std::string plain = joined(fallback);
    for (const auto& folder : fallback)
        if (isExecutableFile(folder + "/node")) return plain;
    std::string versions = home;
    for (const char* step : {".nvm", "versions", "node"}) {
        versions += std::string("/") + step;
        // Every level is checked and not just the last, since whoever can write to a folder can
        // replace what lies below it.
        if (!isPrivateEntry(versions, EntryType::directory)) return plain;
    }
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(versions.c_str())) {
        while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    // Sorted downwards by naturalTextLess, so the loop takes the last name in that order that
    // passes. One that fails a check is skipped and the search goes on.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return naturalTextLess(b, a); });
    for (const auto& name : names) {
        if (!isNode24Name(name)) continue;
        const std::string folder = versions + "/" + name, bin = folder + "/bin",
                          node = bin + "/node";
        if (isPrivateEntry(folder, EntryType::directory) &&
            isPrivateEntry(bin, EntryType::directory) &&
            isPrivateEntry(node, EntryType::regularFile) && ::access(node.c_str(), X_OK) == 0)
            return bin + ":" + plain;
    }
    return plain;
}

// Runs the tool to its end on the calling thread: pipes, spawn, input, output, then exit. Returns
// the output only when the tool exits with 0, and throws otherwise. On every way out after the
// spawn, RunningTool sees that the child is reaped.
std::string BoardQuestionClient::runBlocking(const std::string& executable,
                                             const std::vector<std::string>& arguments,
                                             const std::optional<std::string>& input,
                                             const std::string& home) {
    int out[2];
    // Close-on-exec keeps these ends out of other processes the app starts meanwhile; a stray copy
    // of the write end would hold off the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0) throwErrno(errno, "opening the board tool's output");
    quor_sys::Fd outRead(out[0]), outWrite(out[1]);
    quor_sys::Fd inRead, inWrite;
    if (input) {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) throwErrno(errno, "opening the board tool's input");
        inRead.reset(in[0]);
        inWrite.reset(in[1]);
    }

    quor_sys::SpawnOptions options;
    options.program = executable;
    options.args = arguments;
    // The path is worked out afresh for each run, so a node installed while the app is open is
    // found.
    options.env = std::vector<std::string>{"HOME=" + home,
                                           "PATH=" + searchPath(home, fallbackSearchPath())};
    // RunningTool signals the group by the child's pid, so the child must lead a group of its own.
    options.group = quor_sys::SpawnOptions::Group::new_group;
    // Without input the tool reads from the null device and not from the app's own input. Its
    // error output is discarded.
    options.stdio = {input ? quor_sys::Stdio::from(inRead.get()) : quor_sys::Stdio::null(),
                     quor_sys::Stdio::from(outWrite.get()), quor_sys::Stdio::null()};
    const auto spawned = quor_sys::spawn_process(options);
    if (!spawned) throwErrno(spawned.error, "starting the board tool");
    RunningTool tool(spawned.pid);
    // The parent's copy of the write end must be closed, or read would never report the end of the
    // output. Closing the other end lets a write to a tool that has gone fail with EPIPE.
    outWrite.reset();
    inRead.reset();
    const auto deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    // Whole milliseconds, never negative: 0 means the time is up.
    const auto remainingMs = [&]() -> int {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    };

    if (input) {
        writeInput(inWrite.get(), *input);
        // Closing the pipe is what tells the tool that its input is complete.
        inWrite.reset();
    }

    std::string bytes;
    std::string chunk(chunkSize, '\0');
    while (true) {
        int wait = remainingMs();
        // After the deadline each round comes through here. The first sends the request and waits
        // at most the grace for more output; a tool that ends in that time still has its last
        // output read. Once the grace has passed, the group is killed and reading stops.
        if (wait == 0) {
            tool.terminate();  // the time is up: ask once, then kill the group after the grace
            if (tool.killIfOverdue()) break;
            wait = tool.graceLeftMs();
        }
        pollfd readable{outRead.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, wait);
        if (ready < 0) {
            // An interrupted wait goes round again, and the time left is worked out anew, so
            // interruptions do not stretch the limit.
            if (errno == EINTR) continue;
            throwErrno(errno, "waiting for the board tool");
        }
        // Nothing arrived in time; the next round finds the deadline or the grace used up and acts
        // on it.
        if (ready == 0) continue;
        const ssize_t n = ::read(outRead.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throwErrno(errno, "reading the board tool's output");
        }
        // A closed pipe also wakes poll, and read then gives 0: every holder of the write end,
        // children of the tool included, has let go.
        if (n == 0) break;
        // Checked before appending, so the result never grows past outputLimit; output of exactly
        // that size is accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > outputLimit)
            throw BoardToolError(BoardToolError::Kind::tooLarge,
                                 "The board tool printed more than it may.");
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    // The output has ended; the process still has the rest of its time to exit.
    while (!tool.reap(true)) {
        if (remainingMs() == 0) {
            // If the read loop has already sent the request, this sends nothing and the grace
            // still runs from that first time.
            tool.terminate();
            if (tool.killIfOverdue()) {
                // A killed child exits promptly, so a blocking wait is fine here, and it supplies
                // the status that the check below needs.
                tool.reap(false);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!tool.succeeded())
        throw BoardToolError(BoardToolError::Kind::unknown, "The board tool did not succeed.");
    return bytes;
}

QCoro::Task<std::string> BoardQuestionClient::run(std::vector<std::string> arguments,
                                                  std::optional<std::string> input) const {
    // The job owns copies of the executable, home, arguments and input and does not hold this
    // client, so the client may go away while the tool runs.
    auto running = client::onWorker(
        client::WorkPriority::utility,
        [executable = executable_, home = home_, arguments = std::move(arguments),
         input = std::move(input)] { return runBlocking(executable, arguments, input, home); });
    co_return co_await std::move(running);
}

QCoro::Task<BoardQuestionClient::Listing> BoardQuestionClient::questions(
    std::string boardID) const {
    // Built outside the awaited expression: GCC 12 mishandles its temporaries.
    std::vector<std::string> arguments{"questions", "--board", boardID, "--json"};
    auto running = run(std::move(arguments));
    const auto bytes = co_await std::move(running);
    auto listing = Listing::fromJson(Json::parse(bytes));
    // A listing for another board is refused whole, so its questions cannot appear under the board
    // that was asked for.
    if (listing.boardId != boardID)
        throw BoardToolError(BoardToolError::Kind::corruptFile,
                             "The board tool answered for another board.");
    // Ids must be unique within a listing: insert reports false for the second of two equal ids,
    // and the whole reply is refused.
    std::set<std::string> seen;
    for (const auto& q : listing.questions)
        if (!seen.insert(q.id).second)
            throw BoardToolError(BoardToolError::Kind::corruptFile,
                                 "The board tool listed a question twice.");
    co_return listing;
}

QCoro::Task<BoardRoadmap> BoardQuestionClient::roadmap(std::string project) const {
    std::vector<std::string> arguments{"roadmap", "--project", project, "--json"};
    auto running = run(std::move(arguments));
    const auto bytes = co_await std::move(running);
    co_return BoardRoadmap::fromJson(Json::parse(bytes));
}

// ---- Replies ---------------------------------------------------------------------------------

bool OwnerBoardQuestion::answeredByOwner() const {
    // All three parts must hold. An answered question with an empty answer is not the owner's, nor
    // is one answered by anyone else, nor one whose status is outside these three.
    const bool settled = status == "answered" || status == "resumed" || status == "stale";
    return settled && answeredBy == "owner" && answer && !answer->empty();
}

// A missing required key throws, while each optional one may be absent and then stays unset.
OwnerBoardQuestion OwnerBoardQuestion::fromJson(const Json& value) {
    const ObjectReader in(value);
    OwnerBoardQuestion q;
    q.id = in.required<std::string>("id");
    q.revision = in.required<std::int64_t>("revision");
    q.taskId = in.required<std::string>("taskId");
    q.threadId = in.required<std::string>("threadId");
    q.taskTitle = in.required<std::string>("taskTitle");
    q.project = in.required<std::string>("project");
    q.question = in.required<std::string>("question");
    q.context = in.optional<std::string>("context");
    q.recommendation = in.optional<std::string>("recommendation");
    q.escalation = in.optional<std::string>("escalation");
    q.answer = in.optional<std::string>("answer");
    q.answeredBy = in.optional<std::string>("answeredBy");
    q.decisionId = in.optional<std::string>("decisionId");
    q.responder = in.required<std::string>("responder");
    q.status = in.required<std::string>("status");
    q.createdAt = in.required<std::int64_t>("createdAt");
    q.updatedAt = in.required<std::int64_t>("updatedAt");
    return q;
}

OrderedJson OwnerBoardQuestion::toJson() const {
    OrderedJson out{{"id", id},           {"revision", revision},   {"taskId", taskId},
                    {"threadId", threadId}, {"taskTitle", taskTitle}, {"project", project},
                    {"question", question}};
    // Unset fields are left out and not written as null, and fromJson reads them back as unset.
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        if (value) out[key] = *value;
    };
    put("context", context);
    put("recommendation", recommendation);
    put("escalation", escalation);
    put("answer", answer);
    put("answeredBy", answeredBy);
    put("decisionId", decisionId);
    out["responder"] = responder;
    out["status"] = status;
    out["createdAt"] = createdAt;
    out["updatedAt"] = updatedAt;
    return out;
}

// Items are written in the order they were read, so the roadmap's sequence is kept.
OrderedJson BoardRoadmap::toJson() const {
    OrderedJson list = OrderedJson::array();
    for (const auto& item : items) list.push_back(item.toJson());
    return {{"project", project}, {"items", list}};
}

BoardQuestionClient::Listing BoardQuestionClient::Listing::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("boardId"), in.required<bool>("available"),
            in.required<std::vector<OwnerBoardQuestion>>("questions")};
}

BoardRoadmap::Item BoardRoadmap::Item::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("id"), in.required<bool>("next")};
}

BoardRoadmap BoardRoadmap::fromJson(const Json& value) {
    const ObjectReader in(value);
    return {in.required<std::string>("project"), in.required<std::vector<Item>>("items")};
}

}  // namespace quorlex::store
