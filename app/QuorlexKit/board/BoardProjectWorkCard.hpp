// The pieces of a project's card: the seven-day throughput line, a clickable area, and the card
// of one piece of work (status line, title, detail, and a facts row of pull request, runtime,
// model and device) in its three placements: the current work, the latest outcome standing for
// its runs, and a row of the project's history drawn without a frame.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <QWidget>

#include "board/BoardProjectSummary.hpp"

class QLabel;
class QVBoxLayout;

namespace quorlex::board {

// Caption and callout sizes of the project views, in logical pixels.
namespace projectFont {
constexpr int caption = 10, caption2 = 9, callout = 12, headline = 13, subheadline = 11;
}

QFont projectFontOf(int pixels, bool semibold = false);

// A widget whose whole rectangle is one button; its children take no clicks.
class ProjectClickArea : public QWidget {
    Q_OBJECT
  public:
    explicit ProjectClickArea(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    void click() { emit clicked(); }
    // The state assistive technology reads beside the name, such as "Expanded".
    const QString& accessibleValue() const { return accessibleValue_; }
    void setAccessibleValue(const QString& value) { accessibleValue_ = value; }
    // The width to ask of the layout, where labels that elide hide from it what the area needs.
    void setWidthHint(int width);
    QSize sizeHint() const override;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void childEvent(QChildEvent* event) override;

  private:
    QVBoxLayout* column_;
    QString accessibleValue_;
    int widthHint_ = 0;
};

// "12 completed in 7 days" (a "+" after the number when some completions have no date);
// empty when there is nothing to show.
QString throughputText(const BoardProjectSummary& project);
// The line as a label, or none.
QLabel* makeThroughput(const BoardProjectSummary& project, QWidget* parent);

class BoardProjectWorkCard : public ProjectClickArea {
    Q_OBJECT
  public:
    enum class Placement { current, outcome, history };

    struct Fact {
        QString symbol, text;
        std::optional<QString> url;
        bool operator==(const Fact&) const = default;
    };

    BoardProjectWorkCard(BoardProjectWork work, Placement placement, int runs, bool fillsRowHeight,
                         QWidget* parent = nullptr);

    const BoardProjectWork& work() const { return work_; }
    Placement placement() const { return placement_; }
    QString statusWord() const;
    QString statusSymbol() const;
    bool hasFacts() const;
    std::array<std::optional<Fact>, 4> facts(bool compact) const;
    // The date line as drawn (empty when none), and its tooltip.
    QString dateText(bool withTime) const;
    QString dateHelp() const;
    bool showsCompactFacts() const;

    static QString statusWord(const std::string& status, Placement placement);
    static QString statusSymbol(const std::string& status);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* factsRow(bool compact);
    void fitRows();

    BoardProjectWork work_;
    Placement placement_;
    QWidget* wide_ = nullptr;
    QWidget* compact_ = nullptr;
    QLabel* date_ = nullptr;
};

// A status glyph: the symbol's image when the app has it, else a small text stand-in.
QLabel* makeSymbol(const QString& symbol, const QColor& color, int pixels, QWidget* parent);

}  // namespace quorlex::board
