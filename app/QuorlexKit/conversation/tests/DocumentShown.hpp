// What a rendered document shows, to compare two renderings: its HTML, which names a table
// only by the character that stands for it, then each table's cells and runs.
#pragma once

#include <QTextBlock>
#include <QTextDocument>

#include <string>

#include "conversation/HistoryTextTables.hpp"

namespace quorlex::conversation {

inline std::string documentShown(const QTextDocument& document) {
    QString out = document.toHtml();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto table = historyMarkdown::tableOf(it.fragment().charFormat());
            if (!table) continue;
            out += QStringLiteral("\n[table %1]\n").arg(table->columns) + table->plainText();
            for (const auto& row : table->rows)
                for (const auto& cell : row) {
                    out += QStringLiteral("\n%1:").arg(int(cell.alignment));
                    for (const auto& run : cell.formats)
                        out += QStringLiteral(" %1+%2 w%3 m%4 a%5 c%6")
                                   .arg(run.start)
                                   .arg(run.length)
                                   .arg(run.format.fontWeight())
                                   .arg(run.format.fontFixedPitch())
                                   .arg(run.format.anchorHref())
                                   .arg(run.format.foreground().color().name(QColor::HexArgb));
                }
        }
    }
    return out.toStdString();
}

}  // namespace quorlex::conversation
