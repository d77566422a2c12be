/*
 * Keeps the sidebar layout and the ready clock in memory and mirrors them to the settings, the
 * layout under the key itself and the clock under the key plus ".Ready". Layout changes go through
 * setLayout, which signals before it writes. The clock is saved separately, when an update or a
 * recorded prompt reports a change. Without a key or settings object, both live in memory only.
 */
#include "store/AgentSidebarPreferences.hpp"

namespace quorlex::store {

AgentSidebarPreferences::AgentSidebarPreferences(std::optional<std::string> key,
                                                 QSettings* defaults, QObject* parent)
    : QObject(parent), key_(std::move(key)), defaults_(defaults) {
    load();
}

void AgentSidebarPreferences::reopen(std::optional<std::string> key) {
    key_ = std::move(key);
    // Everything is cleared before loading, because load assigns only what it finds and can read.
    // Otherwise entries of the previous connection would carry over to the new key.
    layout_ = {};
    readyClock_ = {};
    unreadable_.reset();
    load();
    emit reopened();
    emit layoutChanged();
}

void AgentSidebarPreferences::load() {
    if (!key_ || !defaults_) return;
    // The clock is read first, since a missing layout returns early below and would skip it.
    const QVariant ready = defaults_->value(QString::fromStdString(*key_ + ".Ready"));
    if (ready.isValid())
        if (auto records = AgentReadyClock::recordsFromJson(ready.toByteArray().toStdString()))
            readyClock_.records = std::move(*records);
    const QVariant stored = defaults_->value(QString::fromStdString(*key_));
    if (!stored.isValid()) return;
    const QByteArray data = stored.toByteArray();
    if (auto layout = AgentSidebarLayout::fromJson(data.toStdString()))
        layout_ = std::move(*layout);
    else
        unreadable_ = data;  // kept aside at the first write, so a newer format is not lost
}

void AgentSidebarPreferences::setLayout(AgentSidebarLayout layout) {
    layout_ = std::move(layout);
    emit layoutChanged();
    if (!key_ || !defaults_) return;
    const QString key = QString::fromStdString(*key_);
    if (unreadable_) {
        defaults_->setValue(key + unreadableSuffix, *unreadable_);
        unreadable_.reset();
    }
    defaults_->setValue(key, QByteArray::fromStdString(layout_.toJson()));
}

void AgentSidebarPreferences::reconcile(const std::vector<const SessionSnapshot*>& sessions,
                                        std::int64_t now) {
    AgentSidebarLayout copy = layout_;
    copy.adoptContinuations(sessions);
    // setLayout signals and writes even for an equal value, so the comparison keeps an uneventful
    // snapshot from doing either.
    if (!(copy == layout_)) setLayout(std::move(copy));
    if (readyClock_.update(sessions, now)) saveReadyClock();
}

void AgentSidebarPreferences::recordPrompt(const SessionSnapshot& session, std::int64_t prompt,
                                           std::optional<std::int64_t> reply, std::int64_t now) {
    if (!readyClock_.recordPrompt(session, prompt, reply, now)) return;
    emit layoutChanged();
    saveReadyClock();
}

void AgentSidebarPreferences::saveReadyClock() {
    if (!key_ || !defaults_) return;
    defaults_->setValue(QString::fromStdString(*key_ + ".Ready"),
                        QByteArray::fromStdString(readyClock_.recordsJson()));
}

}  // namespace quorlex::store
