// Shared by the client tests: an application object and an event loop to run a coroutine to
// its end, temporary folders, and a scripted unix-socket server that plays one behaviour per
// request and records what it was sent.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/BlockingWait.hpp"
#include "model/JsonFields.hpp"
#include "sys/tests/temp_folder.hpp"

namespace quorlex::client::testing {

// The application of the test executable: a widget test's own QApplication when it made one
// first, else a core application made here.
inline QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "client_tests";
    static char* argv[] = {name, nullptr};
    static auto* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Runs the task to its end on this thread's event loop; rethrows its failure.
template <class T>
T await(QCoro::Task<T> task) {
    application();
    return waitForTask(std::move(task));
}

// Leaves a socket file that nobody listens on, as a crashed daemon does.
inline void bindStaleSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path);
    ::close(fd);
}

// Lets queued events run for a while, for work that finishes on the event loop.
inline void spinFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, [&] { loop.quit(); });
    loop.exec();
}

// The error a task fails with; fails the test when it succeeds.
template <class E, class T>
E failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the task did not fail with the expected error");
}

// Ends what the test started under it (a daemon, its holders) before it goes.
struct TempDir : quor_sys::testing::TempFolder {
    TempDir() : TempFolder("/tmp/qc-"), path(str()) {}
    std::string path;
};

// The descriptors of one kind ("pipe:", "socket:") this process holds open.
inline int openDescriptorCount(std::string_view kind) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with(kind)) ++count;
    }
    return count;
}

// The pipes this process holds open.
inline int openPipeCount() {
    return openDescriptorCount("pipe:");
}

// One accepted connection of the scripted server.
class Connection {
  public:
    explicit Connection(int fd) : fd_(fd) {}
    int fd() const { return fd_; }

    // Reads up to and including the first line feed (or the end of the stream).
    std::string readLine() {
        std::string line;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1) {
            line.push_back(c);
            if (c == '\n') break;
        }
        return line;
    }
    void send(std::string_view bytes) {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            const ssize_t n =
                ::send(fd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (n <= 0) return;
            offset += static_cast<std::size_t>(n);
        }
    }
    // Waits until the peer closes or `limit` passes.
    void waitForClose(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[256];
        while (std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 20) > 0) {
                if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
            }
        }
    }

  private:
    int fd_;
};

// A unix-socket server on its own thread. Each accepted connection is handed to `behaviour`
// and closed when it returns; the request lines it read are kept. Reading them, it skips a
// connection closed before its line.
class ScriptedServer {
  public:
    using Behaviour = std::function<void(Connection&, const std::string& request)>;

    // Reads the request line, then plays the behaviour (without `readRequest`, plays it at once).
    ScriptedServer(std::string path, Behaviour behaviour, bool readRequest = true)
        : path_(std::move(path)), behaviour_(std::move(behaviour)), readRequest_(readRequest) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ::unlink(path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path_);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        {
            // Every connection still open ends here, so no behaviour outwaits the server: one the
            // client made ahead and never sent on would otherwise wait for the client's exit.
            std::lock_guard lock(mutex_);
            for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        ::close(listener_);
        ::unlink(path_.c_str());
    }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The request objects, line feeds removed.
    std::vector<Json> requestObjects() const {
        std::vector<Json> out;
        for (const auto& line : requests()) out.push_back(Json::parse(line));
        return out;
    }
    int connections() const { return connections_.load(); }
    bool stopping() const { return stopping_.load(); }

  private:
    void serve() {
        std::vector<std::thread> handlers;
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            connections_ += 1;
            {
                std::lock_guard lock(mutex_);
                open_.insert(fd);
                if (stopping_) ::shutdown(fd, SHUT_RDWR);
            }
            handlers.emplace_back([this, fd] {
                Connection connection(fd);
                std::string request;
                bool play = true;
                if (readRequest_) {
                    request = connection.readLine();
                    // A connection closed before its line (one made ahead and never used) is
                    // no request.
                    play = !request.empty();
                    std::lock_guard lock(mutex_);
                    if (play) requests_.push_back(request);
                }
                if (play) behaviour_(connection, request);
                std::lock_guard lock(mutex_);
                open_.erase(fd);
                ::close(fd);
            });
        }
        for (auto& handler : handlers) handler.join();
    }

    std::string path_;
    Behaviour behaviour_;
    bool readRequest_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::set<int> open_;
};

// A behaviour that answers with `reply` as it is.
inline ScriptedServer::Behaviour replyWith(std::string reply) {
    return [reply = std::move(reply)](Connection& c, const std::string&) { c.send(reply); };
}

// A behaviour that answers `{"id":..., "ok":true, "result": result}` and a line feed.
inline ScriptedServer::Behaviour answer(Json result) {
    return [result = std::move(result)](Connection& c, const std::string& request) {
        Json reply{{"id", Json::parse(request).value("id", "")}, {"ok", true}, {"result", result}};
        c.send(reply.dump() + "\n");
    };
}

}  // namespace quorlex::client::testing
