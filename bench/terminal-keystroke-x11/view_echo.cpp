// The app's terminal view with nothing behind it: what it sends for a key is fed straight
// back as the echo (Ctrl+U clears the line), so a key's time here is the toolkit's and the
// view's share alone, without quord, the holder or a shell. The keystroke bench times it
// beside the app and tmux.
#include <QApplication>

#include "terminal/TerminalView.hpp"
#include "ui/EventLoop.hpp"
#include "ui/Painting.hpp"

int main(int argc, char** argv) {
    // The loop the app runs.
    quorlex::ui::QtEventLoopChoice loop;
    QApplication app(argc, argv);
    loop.madeApplication();
    quorlex::ui::fillOnOneHelperThread();
    using quorlex::terminal::TerminalView;
    TerminalView view;
    QObject::connect(&view, &TerminalView::sendBytes, &view, [&view](const QByteArray& bytes) {
        std::string echo;
        for (const char c : bytes) {
            if (c == 0x15)
                echo += "\r\x1b[K$ ";
            else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
                echo += c;
        }
        if (echo.empty()) return;
        view.feed(echo);
        view.paintChangesNow();
    });
    view.resize(700, 300);
    view.move(1300, 600);
    view.show();
    view.feed("$ ");
    return app.exec();
}
