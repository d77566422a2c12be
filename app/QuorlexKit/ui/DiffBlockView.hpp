// A unified diff as a dark, rounded block of numbered rows, each coloured by the kind of line
// it is. Lines are classed by their first characters only: nothing else of the diff is read.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace quorlex::ui {

enum class DiffLineKind { header, added, removed, hunk, context };

// The first matching prefix wins: "+++", "---" and "diff --git" before "+" and "-".
DiffLineKind diffLineKind(QStringView line);
// Only the "diff --git" and "@@" lines are set semibold.
bool diffLineSemibold(QStringView line);
QColor diffLineInk(DiffLineKind kind);
// Transparent for context lines.
QColor diffLineBackground(DiffLineKind kind);
// Every newline character ends a line of its own, so "\r\n" gives an empty line between, and
// a text that ends in one has a last, empty line.
QStringList diffLines(const QString& text);
// "%3d": right-aligned in three columns, wider from 1000 on.
QString diffLineNumber(qsizetype position);

class DiffBlockView : public QWidget {
  public:
    explicit DiffBlockView(QString diffText, QWidget* parent = nullptr);

    const QString& diffText() const { return diffText_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QLabel& lineNumber(int row) { return *rows_[static_cast<std::size_t>(row)].number; }
    QLabel& lineText(int row) { return *rows_[static_cast<std::size_t>(row)].text; }
    QWidget& rowWidget(int row) { return *rows_[static_cast<std::size_t>(row)].row; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Row {
        QWidget* row;
        QLabel* number;
        QLabel* text;
    };
    QString diffText_;
    std::vector<Row> rows_;
};

}  // namespace quorlex::ui
