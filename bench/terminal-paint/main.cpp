// bench-terminal-paint: a full repaint of a 200x60 screen of colour-dense text (every word its
// own 256-colour or true colour, some bold, italic and underlined, coloured backgrounds) into
// an offscreen image. The renderer's idle work (making pictures, rasterising coverage ahead)
// runs between paints, as the event loop gives it time in the app, and is timed apart from them.
// Beside the first figure, Qt's own text drawing of the same coloured words (one drawText per
// word in its colour, font and background, into the same image): the peer in the same run.
// Prints "name: value unit".
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/common/run_length.hpp"
#include "terminal/TerminalRenderer.hpp"

namespace {

using Renderer = quorlex::terminal::TerminalRenderer;

struct Idle {
    double total = 0, slowest = 0;  // ms
    int slices = 0;
};

// Turns of the event loop until the renderer has nothing left for idle time.
Idle drainIdle(const Renderer& renderer) {
    Idle idle;
    while (renderer.hasIdleWork()) {
        auto start = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        idle.total += ms;
        idle.slowest = std::max(idle.slowest, ms);
        ++idle.slices;
    }
    return idle;
}

// One word of the colour-dense screen as Qt draws it: where it starts and its looks.
struct Word {
    int row = 0, col = 0;
    QString text;
    QColor fg;
    std::optional<QColor> bg;
    int style = 0;  // 1 bold, 2 italic, 3 underlined
};

QColor paletteColour(unsigned index) {
    return QColor::fromHsv(static_cast<int>(index * 359 / 255), 160,
                           90 + static_cast<int>(index % 160));
}

// Every word with its own drawText, the way a plain QPainter view paints coloured text.
void paintWords(QPainter& painter, const std::vector<Word>& words, const QFont& font, QSizeF cell) {
    QFont bold = font, italic = font, underlined = font;
    bold.setBold(true);
    italic.setItalic(true);
    underlined.setUnderline(true);
    const QFont* fonts[] = {&font, &bold, &italic, &underlined};
    const qreal ascent = QFontMetricsF(font).ascent();
    painter.fillRect(painter.viewport(), Qt::black);
    for (const Word& w : words) {
        const QPointF at(w.col * cell.width(), w.row * cell.height());
        if (w.bg)
            painter.fillRect(QRectF(at, QSizeF(cell.width() * w.text.size(), cell.height())),
                             *w.bg);
        painter.setFont(*fonts[w.style >= 1 && w.style <= 3 ? w.style : 0]);
        painter.setPen(w.fg);
        painter.drawText(QPointF(at.x(), at.y() + ascent), w.text);
    }
}

void printIdle(const std::string& name, const Idle& idle) {
    std::printf("%s_idle_total: %.2f ms\n", name.c_str(), idle.total);
    std::printf("%s_idle_longest_turn: %.2f ms\n", name.c_str(), idle.slowest);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const quor_bench::RunLength length(argc, argv);
    quorlex::term::TerminalOptions options;
    options.cols = 200;
    options.rows = 60;
    quorlex::term::Terminal terminal(options);
    std::mt19937 rng(7);
    const char* const words[] = {"agent", "build", "test", "error", "value", "return", "cargo"};
    std::string screen = "\x1b[H";
    std::vector<Word> drawn;
    for (unsigned row = 1; row <= 60; ++row) {
        screen += "\x1b[" + std::to_string(row) + ";1H";
        for (unsigned col = 0; col < 190;) {
            unsigned style = rng() % 8;
            Word w;
            w.row = static_cast<int>(row) - 1;
            w.col = static_cast<int>(col);
            w.style = static_cast<int>(style);
            const unsigned fg = rng() % 256;
            w.fg = paletteColour(fg);
            screen += "\x1b[0;38;5;" + std::to_string(fg) + "m";
            if (style == 1) screen += "\x1b[1m";
            if (style == 2) screen += "\x1b[3m";
            if (style == 3) screen += "\x1b[4m";
            if (style == 4) {
                const unsigned bg = rng() % 256;
                w.bg = paletteColour(bg);
                screen += "\x1b[48;5;" + std::to_string(bg) + "m";
            }
            if (style == 5) {
                const unsigned red = rng() % 256;
                w.fg = QColor(static_cast<int>(red), 90, 200);
                screen += "\x1b[38;2;" + std::to_string(red) + ";90;200m";
            }
            std::string word = words[rng() % std::size(words)];
            screen += word + " ";
            w.text = QString::fromStdString(word);
            drawn.push_back(std::move(w));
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
        // Warms the glyph caches and, in the idle time between, makes the cell pictures.
        for (int i = 0; i < length.pick(5, 2); ++i) {
            paint();
            drainIdle(renderer);
        }
        double best = 1e9, total = 0;
        const int rounds = length.pick(40, 2);
        for (int i = 0; i < rounds; ++i) {
            auto start = std::chrono::steady_clock::now();
            paint();
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            best = std::min(best, ms);
            total += ms;
            drainIdle(renderer);
        }
        std::printf("full_repaint_200x60_%dpt_best: %.2f ms\n", points, best);
        std::printf("full_repaint_200x60_%dpt_mean: %.2f ms\n", points, total / rounds);
        const QFont font = quorlex::terminal::TerminalRenderer::defaultFont(points);
        double qtTotal = 0;
        for (int i = 0; i < rounds + 1; ++i) {
            auto start = std::chrono::steady_clock::now();
            {
                QPainter painter(&image);
                paintWords(painter, drawn, font, cell);
            }
            // The first round warms Qt's glyph cache, as the warm-up paints did ours.
            if (i > 0)
                qtTotal += std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        }
        std::printf("qt_drawtext_200x60_%dpt_mean: %.2f ms\n", points, qtTotal / rounds);
    }

    // A true-colour picture in half blocks, every cell its own pair of colours: painted by a
    // fresh renderer, then a picture of colours never seen (an animation's next frame), then
    // the same picture again.
    auto picture = [&](unsigned shift) {
        auto t = std::make_unique<quorlex::term::Terminal>(options);
        std::string image = "\x1b[H";
        for (unsigned row = 0; row < 60; ++row) {
            image += "\x1b[" + std::to_string(row + 1) + ";1H";
            for (unsigned col = 0; col < 200; ++col) {
                image += "\x1b[38;2;" + std::to_string(col) + ";" + std::to_string(row * 4) + ";" +
                         std::to_string(shift) + ";48;2;" + std::to_string(255 - col) + ";" +
                         std::to_string(row * 2) + ";" + std::to_string(shift) + "m\xe2\x96\x80";
            }
        }
        t->feed(image);
        return t;
    };
    // Paints with a fresh renderer at `points`, timing each paint; the idle time after a paint
    // is timed apart.
    struct Timed {
        quorlex::terminal::TerminalRenderer renderer;
        QImage target;
        explicit Timed(int points)
            : renderer(quorlex::terminal::TerminalRenderer::defaultFont(points)),
              target(static_cast<int>(renderer.cellSize().width() * 200) + 1,
                     static_cast<int>(renderer.cellSize().height() * 60) + 1,
                     QImage::Format_RGB32) {
            target.fill(Qt::black);  // its pages are touched before the clock starts
        }
        // Paints, then gives the renderer its idle time, printed when it had work.
        void operator()(const std::string& name, const quorlex::term::Terminal& t,
                        bool idleAfter = true) {
            auto start = std::chrono::steady_clock::now();
            {
                QPainter painter(&target);
                renderer.paintRows(painter, t, 0, 59, std::nullopt, {});
            }
            std::printf("%s: %.2f ms\n", name.c_str(),
                        std::chrono::duration<double, std::milli>(
                            std::chrono::steady_clock::now() - start)
                            .count());
            if (!idleAfter) return;
            if (const Idle idle = drainIdle(renderer); idle.slices > 0) printIdle(name, idle);
        }
    };
    // A fresh renderer painting at once: its coverage is rasterised within this paint.
    Timed timed(12);
    auto first = picture(0);
    timed("truecolor_200x60_12pt_first_paint_cold", *first);
    for (unsigned shift = 1; shift <= 4; ++shift) {
        auto next = picture(shift);
        timed("truecolor_200x60_12pt_new_colours_" + std::to_string(shift), *next);
        if (shift == 4) timed("truecolor_200x60_12pt_repaint", *next);
    }

    // Text at the app's size, every word in its own true colour: painted three times (its
    // pictures are made in the idle time after the second), then recoloured in colours never
    // seen. The app sets its font long before the first screen, so the idle time after it has
    // rasterised the ASCII range's coverage: that first paint is what a user sees. The cold
    // one is a fresh renderer painting at once.
    auto text = [&](unsigned shift) {
        auto t = std::make_unique<quorlex::term::Terminal>(options);
        std::mt19937 words_rng(11);
        std::string bytes = "\x1b[H";
        for (unsigned row = 1; row <= 60; ++row) {
            bytes += "\x1b[" + std::to_string(row) + ";1H";
            for (unsigned col = 0; col < 190;) {
                const unsigned hue = words_rng() % 256;
                bytes += "\x1b[38;2;" + std::to_string(hue) + ";" + std::to_string(row * 4) + ";" +
                         std::to_string((hue + shift * 41) % 256) + "m";
                std::string word = words[words_rng() % std::size(words)];
                bytes += word + " ";
                col += static_cast<unsigned>(word.size()) + 1;
            }
        }
        t->feed(bytes);
        return t;
    };
    auto plain = text(0);
    {
        Timed cold(19);
        cold("truecolor_text_200x60_19pt_first_paint_cold", *plain, false);
    }
    Timed timedText(19);
    printIdle("truecolor_text_200x60_19pt_font_set", drainIdle(timedText.renderer));
    for (const char* paint : {"first_paint", "second_paint", "repaint"})
        timedText(std::string("truecolor_text_200x60_19pt_") + paint, *plain);
    for (unsigned shift = 1; shift <= 3; ++shift) {
        auto next = text(shift);
        timedText("truecolor_text_200x60_19pt_new_colours_" + std::to_string(shift), *next);
    }
    // The goal's figure: the mean over many screens in colours never seen, each made before its
    // clock starts, the idle time after each given as the app gives it.
    {
        const int screens = length.pick(30, 2);
        double total = 0, best = 1e9;
        for (int i = 0; i < screens; ++i) {
            auto next = text(4 + static_cast<unsigned>(i));
            auto start = std::chrono::steady_clock::now();
            {
                QPainter painter(&timedText.target);
                timedText.renderer.paintRows(painter, *next, 0, 59, std::nullopt, {});
            }
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            total += ms;
            best = std::min(best, ms);
            drainIdle(timedText.renderer);
        }
        std::printf("truecolor_text_200x60_19pt_new_colours_mean: %.2f ms\n", total / screens);
        std::printf("truecolor_text_200x60_19pt_new_colours_best: %.2f ms\n", best);
    }
    return 0;
}
