// The one-line separator between the rows of a pane and of the views laid over it.
#pragma once

#include <QFrame>

namespace quorlex::ui {

inline QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

}  // namespace quorlex::ui
