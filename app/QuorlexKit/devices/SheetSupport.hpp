// What the devices section's sheets share: the store's connection as a staleness token, a
// store step run once the click that asked for it has returned, and copying with a status.
#pragma once

#include <chrono>
#include <optional>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "client/CancellableSleep.hpp"
#include "fleet/NativeFleetSource.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::devices {

inline constexpr std::chrono::milliseconds copiedStatusDuration{2800};

inline fleet::NativeFleetSource sourceOf(const store::QuorAppStore& store) {
    return fleet::NativeFleetSource::of(store.client(), store.terminalInputGeneration());
}

// Runs `step` on the store once the click that asked for it has returned (so after a sheet
// has closed), and, when `onlyOn` is given, only while the store still has that connection.
template <class Step>
QCoro::Task<void> afterThisEvent(QPointer<store::QuorAppStore> store, Step step,
                                 std::optional<fleet::NativeFleetSource> onlyOn = std::nullopt) {
    co_await client::sleepFor(std::chrono::milliseconds(0));
    if (!store || (onlyOn && !(sourceOf(*store) == *onlyOn))) co_return;
    auto task = step(*store);
    co_await std::move(task);
}

// Plain text on the clipboard, then the confirmation as a status. A secret is marked so that
// clipboard managers leave it out of their history.
inline void copyWithStatus(store::QuorAppStore& store, const QString& text, const QString& confirmation,
                           bool secret = false) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    store.banners().postStatus(confirmation.toStdString(), copiedStatusDuration);
}

}  // namespace quorlex::devices
