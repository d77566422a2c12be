#include "ui/EventLoop.hpp"

#include <QAbstractEventDispatcher>

namespace quorlex::ui {

void preferQtEventLoop() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

QFileDialog::Options folderChooserOptions() {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    const auto* loop = QAbstractEventDispatcher::instance();
    if (!loop || !loop->inherits("QEventDispatcherGlib"))
        options |= QFileDialog::DontUseNativeDialog;
    return options;
}

}  // namespace quorlex::ui
