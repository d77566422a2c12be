// Which event loop the app runs, and what follows from it.
#pragma once

#include <QFileDialog>

namespace quorlex::ui {

// Qt's own event loop in place of GLib's: a turn of GLib's loop costs more, and a typed key's
// trip to the screen takes several turns. Made before the application object, which reads
// QT_NO_GLIB as it starts; `madeApplication` then takes the variable back out of the
// environment, so the programs the app starts keep their own loop. A QT_NO_GLIB the user set
// stays as it is.
class QtEventLoopChoice {
  public:
    QtEventLoopChoice();
    void madeApplication();

  private:
    bool set_ = false;
};

// A GTK dialog gets its events only from GLib's loop: without it, while GTK is loaded, folder
// choosers use Qt's own dialog.
QFileDialog::Options folderChooserOptions();

}  // namespace quorlex::ui
