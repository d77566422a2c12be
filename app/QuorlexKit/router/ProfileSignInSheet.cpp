/*
 * Wraps a ProfileSignInView in a window-modal dialog of fixed width; the view's done signal
 * accepts the dialog.
 */
#include "router/ProfileSignInSheet.hpp"

#include <QVBoxLayout>

#include "accounts/AddProfileSheet.hpp"

namespace quorlex::router {

ProfileSignInSheet::ProfileSignInSheet(store::QuorAppStore& store, ProfileSummary profile,
                                       QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Sign in"));
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The dialog is the view's parent and deletes it, so view_ needs no cleanup.
    view_ = new accounts::ProfileSignInView(store, std::move(profile), this);
    connect(view_, &accounts::ProfileSignInView::done, this, &QDialog::accept);
    column->addWidget(view_);
}

}  // namespace quorlex::router
