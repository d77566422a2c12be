// The one-line separator between the rows of an inspector and of the views laid over it.
#pragma once

#include <QFrame>

namespace quorlex::agents {

inline QFrame* inspectorDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

}  // namespace quorlex::agents
