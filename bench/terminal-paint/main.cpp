// bench-terminal-paint: a full repaint of a 200x60 screen of colour-dense text (every word its
// own 256-colour or true colour, some bold, italic and underlined, coloured backgrounds) into
// an offscreen image. Prints "name: value unit".
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "terminal/TerminalRenderer.hpp"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    quorlex::term::TerminalOptions options;
    options.cols = 200;
    options.rows = 60;
    quorlex::term::Terminal terminal(options);
    std::mt19937 rng(7);
    const char* const words[] = {"agent", "build", "test", "error", "value", "return", "cargo"};
    std::string screen = "\x1b[H";
    for (unsigned row = 1; row <= 60; ++row) {
        screen += "\x1b[" + std::to_string(row) + ";1H";
        for (unsigned col = 0; col < 190;) {
            unsigned style = rng() % 8;
            screen += "\x1b[0;38;5;" + std::to_string(rng() % 256) + "m";
            if (style == 1) screen += "\x1b[1m";
            if (style == 2) screen += "\x1b[3m";
            if (style == 3) screen += "\x1b[4m";
            if (style == 4) screen += "\x1b[48;5;" + std::to_string(rng() % 256) + "m";
            if (style == 5) screen += "\x1b[38;2;" + std::to_string(rng() % 256) + ";90;200m";
            std::string word = words[rng() % std::size(words)];
            screen += word + " ";
            col += static_cast<unsigned>(word.size()) + 1;
        }
    }
    terminal.feed(screen);

    // 12 pt fits a 200x60 grid on a 1920x1080 screen; 19 pt is the app's default size.
    for (int points : {12, 19}) {
        quorlex::terminal::TerminalRenderer renderer(
            quorlex::terminal::TerminalRenderer::defaultFont(points));
        const QSizeF cell = renderer.cellSize();
        QImage image(static_cast<int>(cell.width() * 200) + 1,
                     static_cast<int>(cell.height() * 60) + 1, QImage::Format_RGB32);
        auto paint = [&] {
            QPainter painter(&image);
            renderer.paintRows(painter, terminal, 0, 59, std::nullopt, {});
        };
        for (int i = 0; i < 5; ++i) paint();  // warms the glyph caches
        double best = 1e9, total = 0;
        constexpr int kRounds = 40;
        for (int i = 0; i < kRounds; ++i) {
            auto start = std::chrono::steady_clock::now();
            paint();
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            best = std::min(best, ms);
            total += ms;
        }
        std::printf("full_repaint_200x60_%dpt_best: %.2f ms\n", points, best);
        std::printf("full_repaint_200x60_%dpt_mean: %.2f ms\n", points, total / kRounds);
    }
    return 0;
}
