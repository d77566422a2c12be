// A small busy bar with no end, hidden until something runs.
#pragma once

#include <QProgressBar>

namespace quorlex::ui {

inline QProgressBar* busyBar(const QString& name, QSize size, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    bar->hide();
    return bar;
}

}  // namespace quorlex::ui
