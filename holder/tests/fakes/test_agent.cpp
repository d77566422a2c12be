// A small agent for the holder's tests. It runs the script file named by its first argument,
// one command per line:
//   raw                   put the terminal into raw mode (no echo, bytes as typed)
//   print TEXT            write TEXT with \e \r \n \a \\ \xHH escapes decoded
//   log PATH              append every input byte read from now on to PATH
//   read-until HH         read input until the byte HH (hex) arrives
//   read-count N          read input until N bytes have arrived
//   sleep MS              pause
//   ignore SIG            ignore a signal (by number)
//   report PATH           write the environment, the SIGPIPE disposition, pid and pgid to PATH
//   exit CODE             end with that status
//   die SIG               end by that signal (by number)
//   touch PATH            create PATH (a marker the tests wait for)
//   replay PATH           write the bytes of a recorded screen (what follows its "---" line)
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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
            input_log.open(arg, std::ios::app | std::ios::binary);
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
        } else if (cmd == "touch") {
            std::ofstream(arg).put('\n');
        }
    }
    // With the script done, wait for input to end (the terminal closing) and then exit 0.
    while (read_byte() >= 0) {
    }
    return 0;
}
