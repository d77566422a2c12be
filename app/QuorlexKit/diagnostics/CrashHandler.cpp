// Only async-signal-safe calls run in the handler: the folder descriptor, the build line and
// the signal stack are made at installation, and backtrace() is called once there so that
// its library is already loaded.
#include "diagnostics/CrashHandler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "diagnostics/DiagnosticsFiles.hpp"
#include "diagnostics/WorkspaceDiagnostics.hpp"

namespace quorlex::diagnostics {

namespace {

constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Doubles as the installed flag: -1 means no handler is set. The descriptor stays open for the
// life of the process, because the handler creates reports relative to it.
int folderFd = -1;
// Not NUL-terminated: buildLineLength alone says how much is valid, and a longer line is cut at
// 256 bytes.
char buildLine[256];
std::size_t buildLineLength = 0;
// Room to run on when the fault is a stack overflow.
alignas(16) char signalStack[65536];

// Appends `text` at `at`, within `end`; returns the new end of the written text.
char* append(char* at, const char* end, const char* text) {
    while (*text != '\0' && at < end) *at++ = *text++;
    // No terminating NUL is written; a caller that needs a C string must add it at the returned
    // position.
    return at;
}

// Digits are collected last first and then written out in reverse. `width` is a minimum padded
// with zeros, so 7 at width 2 gives "07"; a minus sign comes on top of it.
char* appendNumber(char* at, const char* end, long long value, int width) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the most negative value, whose positive
    // counterpart does not fit in a long long.
    unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && n < 23);
    while (n < width && n < 23) digits[n++] = '0';
    if (negative && at < end) *at++ = '-';
    while (n > 0 && at < end) *at++ = digits[--n];
    return at;
}

// YYYY-MM-DD-HHMMSS in UTC, by arithmetic alone (gmtime may take a lock).
char* appendTime(char* at, const char* end, time_t seconds) {
    // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, where plain
    // division would give day 0 and a negative second.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long secondOfDay = seconds - days * 86400;
    // Counts days from 1 March of year 0, so that a leap day is the last day of its year. An era
    // is 400 years, or 146097 days, after which the calendar repeats.
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Day 19782 gives era 5 and day 8765 of it, so year 23 of the era, day 365, and mp 11 counted
    // from March. That becomes day 29, month 2, and, as January and February belong to the next
    // calendar year, 2024: 2024-02-29.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    at = appendNumber(at, end, year, 4);
    at = append(at, end, "-");
    at = appendNumber(at, end, month, 2);
    at = append(at, end, "-");
    at = appendNumber(at, end, day, 2);
    at = append(at, end, "-");
    at = appendNumber(at, end, secondOfDay / 3600, 2);
    at = appendNumber(at, end, secondOfDay / 60 % 60, 2);
    return appendNumber(at, end, secondOfDay % 60, 2);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void writeAll(int fd, const char* data, std::size_t size) {
    // A short write goes on with the rest and an interrupted one is repeated. Any other failure
    // drops the remainder silently, as the handler has nowhere to report it.
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

int openReport(time_t now) {
    char name[96];
    // One byte is held back so that the terminating NUL fits even when the name is cut short.
    const char* end = name + sizeof name - 1;
    char* at = append(name, end, "QuorApp_");
    at = appendTime(at, end, now);
    char* stem = at;
    *append(at, end, ".crash") = '\0';
    // O_EXCL keeps an earlier report from being overwritten and yields the EEXIST that leads to
    // the second name, such as QuorApp_2024-02-29-120000_4321.crash for process 4321.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folderFd, name, flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Another process of the app failed in the same second.
        at = append(stem, end, "_");
        at = appendNumber(at, end, ::getpid(), 1);
        *append(at, end, ".crash") = '\0';
        fd = ::openat(folderFd, name, flags, 0600);
    }
    return fd;
}

void onFatalSignal(int signal, siginfo_t*, void*) {
    // Only the first fatal signal writes a report. One raised by the reporting itself finds the
    // flag set and goes straight to raise(), so the handler cannot loop.
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        const int savedErrno = errno;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const int fd = openReport(now.tv_sec);
        if (fd >= 0) {
            char header[256];
            const char* end = header + sizeof header;
            char* at = append(header, end, "QUOR crashed: ");
            at = append(at, end, signalName(signal));
            at = append(at, end, " (");
            at = appendNumber(at, end, signal, 1);
            at = append(at, end, ") in process ");
            at = appendNumber(at, end, ::getpid(), 1);
            at = append(at, end, " at ");
            at = appendTime(at, end, now.tv_sec);
            at = append(at, end, " UTC\n");
            writeAll(fd, header, static_cast<std::size_t>(at - header));
            writeAll(fd, buildLine, buildLineLength);
            // 12 is the length of the text without its NUL; it must change with the text.
            writeAll(fd, "\nBacktrace:\n", 12);
            void* frames[64];
            const int depth = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, depth, fd);
            ::close(fd);
        }
        errno = savedErrno;
    }
    // The handler was reset on entry: the signal now ends the process (and dumps core) as it
    // would have without us.
    ::raise(signal);
}

}  // namespace

bool installCrashHandler(const std::string& directory) {
    if (folderFd >= 0) return true;
    quor_sys::Fd folder = openDiagnosticsFolder(directory);
    // Nothing has been changed yet at this point, so a later call can try again.
    if (!folder.valid()) return false;

    const std::string line = "Build " + WorkspaceDiagnostics::build() + "\n";
    buildLineLength = std::min(line.size(), sizeof buildLine);
    std::memcpy(buildLine, line.data(), buildLineLength);
    void* warm[2];
    (void)::backtrace(warm, 2);

    // An alternate stack is set per thread, so this one serves the thread that makes this call.
    stack_t stack{};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof signalStack;
    (void)::sigaltstack(&stack, nullptr);

    // Must come before the sigaction calls, since the handler may run as soon as the first of them
    // returns and needs the descriptor.
    folderFd = folder.release();
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    // SA_ONSTACK selects the signal stack set above. SA_NODEFER leaves the signal unblocked inside
    // the handler, so the closing raise() takes effect at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals) ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace quorlex::diagnostics
