#include "ui/EventLoop.hpp"

#include <dlfcn.h>

#include <QAbstractEventDispatcher>
#include <utility>

namespace quorlex::ui {
namespace {

constexpr const char* kNoGlib = "QT_NO_GLIB";

// GTK is in the process only when the platform theme loaded it for its native dialogs.
bool gtkLoaded() {
    void* gtk = ::dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gtk) ::dlclose(gtk);
    return gtk != nullptr;
}

}  // namespace

QtEventLoopChoice::QtEventLoopChoice() {
    if (qEnvironmentVariableIsSet(kNoGlib)) return;
    qputenv(kNoGlib, "1");
    set_ = true;
}

void QtEventLoopChoice::madeApplication() {
    if (std::exchange(set_, false)) qunsetenv(kNoGlib);
}

QFileDialog::Options folderChooserOptions() {
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    const auto* loop = QAbstractEventDispatcher::instance();
    if ((!loop || !loop->inherits("QEventDispatcherGlib")) && gtkLoaded())
        options |= QFileDialog::DontUseNativeDialog;
    return options;
}

}  // namespace quorlex::ui
