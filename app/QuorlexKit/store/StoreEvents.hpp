// What the slices of the store follow: the core emits each at its step of a connection change,
// a snapshot or a move of the selection, and each slice connects in its constructor, in the
// store's order. Part of the core; views follow the store's own signals.
#pragma once

#include <QObject>
#include <string>

#include "model/Enumerations.hpp"
#include "store/CommandPalette.hpp"

namespace quorlex::store {

class StoreEvents : public QObject {
    Q_OBJECT
  signals:
    // A new connection is being set up: what reads of the old one bring no longer applies.
    void connectionSwitching();
    // The connection dropped: what was kept for it goes.
    void connectionLost();
    // A new snapshot is in place: what the slices derive from it is worked out before the
    // views hear snapshotChanged().
    void snapshotDeriving();
    // The snapshot was applied, the selection restored and the notifications posted.
    void snapshotApplied();
    // Every write of the section, also one that keeps it.
    void sectionWritten(AppSection previous, AppSection now);
    // The section changed; the landing and the archive's way back are settled.
    void sectionChanged(AppSection previous, AppSection now);
    // A section was chosen from a menu, the palette or the sidebar (not restored), after the
    // section changed.
    void workspaceChosen(AppSection section);
    // The selected session changed; the views hear selectionChanged() after.
    void sessionSelected();
    // What the sidebar lists may have changed (the snapshot, the connection or the archive).
    void sidebarRefreshing();
    // A session is being opened in the agents section, before the section and selection move.
    void sessionOpening();
    // A palette entry that a section's slice carries out was chosen.
    void paletteActionChosen(const CommandPaletteAction& action);
    // The background sync starts or stops (the profile recovery loop runs beside it).
    void backgroundSyncChanged(bool running);
    // The poll loop ended a pass.
    void pollPassEnded();
    // The store is assembled and holds its first snapshot.
    void assembled();
    // A reply typed into a notification about a board mention.
    void mentionReplied(const std::string& notificationId, const std::string& text);
};

}  // namespace quorlex::store
