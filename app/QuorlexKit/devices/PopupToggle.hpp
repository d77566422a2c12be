// A small window a button opens below itself and closes again. A press outside closes the
// popup; a press on its button is not replayed to the button, so that press closes it
// rather than opening it a second time. The popup belongs to `owner`, which may outlive the
// button: a view that makes its buttons again keeps its open popups.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

namespace quorlex::devices {

inline QFrame* makePopup(QWidget* owner) {
    auto* popup = new QFrame(owner, Qt::Popup);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setAttribute(Qt::WA_NoMouseReplay);
    return popup;
}

// Opens the popup under the button, or closes it when it is open.
inline void togglePopup(QAbstractButton* button, QFrame* popup) {
    if (popup->isVisible()) return popup->hide();
    popup->adjustSize();
    popup->move(button->mapToGlobal(QPoint(0, button->height())));
    popup->show();
}

inline void attachPopup(QAbstractButton* button, QFrame* popup) {
    QObject::connect(button, &QAbstractButton::clicked, popup,
                     [b = QPointer<QAbstractButton>(button), popup] {
                         if (b) togglePopup(b, popup);
                     });
}

}  // namespace quorlex::devices
