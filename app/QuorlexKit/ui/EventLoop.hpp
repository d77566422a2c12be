// Which event loop the app runs, and what follows from it.
#pragma once

#include <QFileDialog>

namespace quorlex::ui {

// Before the application object is made: Qt's own event loop in place of GLib's. A turn of
// GLib's loop costs more, and a typed key's trip to the screen takes several turns. A
// QT_NO_GLIB set by the user stays as it is.
void preferQtEventLoop();

// A GTK dialog gets its events only from GLib's loop: without it, folder choosers use Qt's
// own dialog.
QFileDialog::Options folderChooserOptions();

}  // namespace quorlex::ui
