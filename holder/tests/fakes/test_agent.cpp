// A small agent for the holder's tests. It runs the script file named by its first argument,
// one command per line:
//   raw                   put the terminal into raw mode (no echo, bytes as typed)
//   print TEXT            write TEXT with \e \r \n \a \\ \xHH escapes decoded
//   log PATH              append every input byte read from now on to PATH (instead of
//                         the file named before)
//   drain                 read the input until none has come for 50 ms
//   read-until HH         read input until the byte HH (hex) arrives
//   read-count N          read input until N bytes have arrived
//   sleep MS              pause
//   ignore SIG            ignore a signal (by number)
//   report PATH           write the environment, the SIGPIPE disposition, pid and pgid to PATH
//   exit CODE             end with that status
//   die SIG               end by that signal (by number)
//   touch PATH            create PATH (a marker the tests wait for)
//   wait-file PATH        pause until PATH exists (a test's cue to draw the next screen)
//   replay PATH           write the bytes of a recorded screen (what follows its "---" line)
//   detach PATH           start a helper in a session of its own that writes its pid to PATH
//                         and waits forever (it outlives the agent unless someone ends it)
//   orphan PATH           leave a process behind that writes its pid to PATH and ends a
//                         moment later, after its parent (so the holder inherits it)
//   menu LOG SEL FLAGS QUESTION|OPTION|...
//                         show a dialog with option SEL highlighted and take keys in raw mode:
//                         arrows move the highlight, Enter chooses it, a digit chooses that
//                         option when FLAGS has "d", Esc cancels. Each choice appends
//                         "chose N" ("chose esc") to LOG. FLAGS "s": the first arrow shows
//                         another dialog (reversed options) instead; "i": Enter is ignored
//                         (the dialog is drawn again and stays). "-" for none. QUESTION takes
//                         the escapes of print.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'e':
                out.push_back('\x1b');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'x':
                out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
                i += 2;
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    return out;
}

std::ofstream input_log;

void log_input(const char* bytes, size_t n) {
    if (input_log.is_open()) input_log.write(bytes, static_cast<std::streamsize>(n)).flush();
}

int read_byte() {
    unsigned char b = 0;
    ssize_t n = ::read(0, &b, 1);
    if (n <= 0) return -1;
    log_input(reinterpret_cast<const char*>(&b), 1);
    return b;
}

// Reads up to `max` bytes at once; the count read, or -1 at the end of input.
long read_some(long max) {
    char buf[65536];
    ssize_t n = ::read(0, buf, static_cast<size_t>(std::min<long>(max, sizeof buf)));
    if (n <= 0) return -1;
    log_input(buf, static_cast<size_t>(n));
    return n;
}

void write_all(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(1, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

void draw_menu(const std::string& question, const std::vector<std::string>& options,
               std::size_t sel, bool digits) {
    std::string out = "\x1b[2J\x1b[H" + question + "\r\n\r\n";
    for (std::size_t i = 0; i < options.size(); ++i) {
        out += i == sel ? "\u276F " : "  ";
        if (digits) out += std::to_string(i + 1) + ". ";
        out += options[i] + "\r\n";
    }
    write_all(out);
}

// The next byte within `ms`, or -1.
int byte_within(int ms) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return read_byte();
}

// Runs one dialog until an option is chosen or it is cancelled; false at the end of input.
bool run_menu(const std::string& arg) {
    auto words = split(arg, ' ');
    if (words.size() < 4) return false;
    std::ofstream log(words[0], std::ios::app);
    std::size_t sel = std::stoul(words[1]);
    const std::string flags = words[2];
    const bool digits = flags.find('d') != std::string::npos;
    bool swap = flags.find('s') != std::string::npos;
    const bool ignore_enter = flags.find('i') != std::string::npos;
    std::string rest = arg.substr(words[0].size() + words[1].size() + words[2].size() + 3);
    auto parts = split(rest, '|');
    const std::string question = unescape(parts.front());
    std::vector<std::string> options(parts.begin() + 1, parts.end());
    draw_menu(question, options, sel, digits);
    auto choose = [&](const std::string& what) {
        log << "chose " << what << "\n" << std::flush;
        write_all("\x1b[2J\x1b[Hchose " + what + "\r\n\r\n> ");
    };
    for (;;) {
        int b = read_byte();
        if (b < 0) return false;
        if (b == 0x1b) {
            int next = byte_within(50);
            if (next < 0) {
                choose("esc");
                return true;
            }
            int dir = byte_within(50);
            if (next != '[' && next != 'O') continue;
            if (dir != 'A' && dir != 'B') continue;
            if (swap) {
                swap = false;
                std::reverse(options.begin(), options.end());
            } else if (dir == 'A' && sel > 0) {
                --sel;
            } else if (dir == 'B' && sel + 1 < options.size()) {
                ++sel;
            }
            draw_menu(question, options, sel, digits);
        } else if (b == '\r' || b == '\n') {
            if (ignore_enter) {
                draw_menu(question, options, sel, digits);
                continue;
            }
            choose(std::to_string(sel));
            return true;
        } else if (digits && b >= '1' && b < '1' + static_cast<int>(options.size())) {
            choose(std::to_string(b - '1'));
            return true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream script(argv[1]);
    std::string line;
    while (std::getline(script, line)) {
        std::string cmd = line.substr(0, line.find(' '));
        std::string arg = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
        if (cmd == "raw") {
            struct termios t {};
            ::tcgetattr(0, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(0, TCSANOW, &t);
        } else if (cmd == "print") {
            write_all(unescape(arg));
        } else if (cmd == "log") {
            if (input_log.is_open()) input_log.close();
            input_log.open(arg, std::ios::app | std::ios::binary);
        } else if (cmd == "drain") {
            struct pollfd p {0, POLLIN, 0};
            while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN) && read_some(65536) > 0) {
            }
        } else if (cmd == "read-until") {
            int want = std::stoi(arg, nullptr, 16);
            for (int b = read_byte(); b != want; b = read_byte())
                if (b < 0) return 0;
        } else if (cmd == "read-count") {
            for (long n = std::stol(arg); n > 0;) {
                long got = read_some(n);
                if (got < 0) return 0;
                n -= got;
            }
        } else if (cmd == "sleep") {
            ::usleep(static_cast<useconds_t>(std::stol(arg) * 1000));
        } else if (cmd == "ignore") {
            ::signal(std::stoi(arg), SIG_IGN);
        } else if (cmd == "report") {
            std::ofstream out(arg + ".tmp");
            for (char** e = environ; *e; ++e) out << "env " << *e << "\n";
            struct sigaction sa {};
            ::sigaction(SIGPIPE, nullptr, &sa);
            out << "sigpipe " << (sa.sa_handler == SIG_IGN ? "ignored" : "default") << "\n";
            out << "pid " << ::getpid() << "\n";
            out << "pgid " << ::getpgrp() << "\n";
            char cwd[4096];
            out << "cwd " << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
            out.close();
            std::rename((arg + ".tmp").c_str(), arg.c_str());
        } else if (cmd == "replay") {
            std::ifstream in(arg, std::ios::binary);
            std::string header;
            while (std::getline(in, header) && header != "---") {
            }
            std::ostringstream bytes;
            bytes << in.rdbuf();
            write_all(bytes.str());
        } else if (cmd == "exit") {
            return std::stoi(arg);
        } else if (cmd == "die") {
            ::signal(std::stoi(arg), SIG_DFL);
            ::kill(::getpid(), std::stoi(arg));
            ::pause();
        } else if (cmd == "detach") {
            if (::fork() == 0) {
                ::setsid();
                {
                    std::ofstream out(arg + ".tmp");
                    out << ::getpid() << "\n";
                }
                std::rename((arg + ".tmp").c_str(), arg.c_str());
                for (;;) ::pause();
            }
        } else if (cmd == "orphan") {
            if (pid_t middle = ::fork(); middle == 0) {
                if (::fork() == 0) {
                    ::usleep(100 * 1000);  // its parent has ended by now
                    {
                        std::ofstream out(arg + ".tmp");
                        out << ::getpid() << "\n";
                    }
                    std::rename((arg + ".tmp").c_str(), arg.c_str());
                    ::usleep(100 * 1000);
                }
                ::_exit(0);
            } else if (middle > 0) {
                ::waitpid(middle, nullptr, 0);
            }
        } else if (cmd == "menu") {
            if (!run_menu(arg)) return 0;
        } else if (cmd == "touch") {
            std::ofstream(arg).put('\n');
        } else if (cmd == "wait-file") {
            while (::access(arg.c_str(), F_OK) != 0) ::usleep(20000);
        }
    }
    // With the script done, wait for input to end (the terminal closing) and then exit 0.
    while (read_byte() >= 0) {
    }
    return 0;
}
