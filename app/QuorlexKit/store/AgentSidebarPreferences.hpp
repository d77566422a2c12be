// The per-connection home of the sidebar layout: read from the settings under the
// connection's scope key when made or reopened, written back on every assignment, and
// reconciled with every snapshot so a continuing session inherits its predecessor's name and
// place. The store keeps the one of its connection.
// Main thread only. The preview workspace has no key and keeps the layout in memory.
#pragma once

#include <QObject>
#include <QSettings>
#include <optional>
#include <string>

#include "store/AgentReadyClock.hpp"
#include "store/AgentSidebarLayout.hpp"

namespace quorlex::store {

class AgentSidebarPreferences : public QObject {
    Q_OBJECT
  public:
    // Where a stored layout that could not be read is kept before it is overwritten.
    static constexpr const char* unreadableSuffix = ".Unreadable";

    AgentSidebarPreferences(std::optional<std::string> key, QSettings* defaults,
                            QObject* parent = nullptr);

    const std::optional<std::string>& key() const { return key_; }
    // Reads the layout and the ready clock stored under another key (none: memory only).
    void reopen(std::optional<std::string> key);
    const AgentSidebarLayout& layout() const { return layout_; }
    // Publishes, then stores, also when the value is unchanged.
    void setLayout(AgentSidebarLayout layout);
    // Changes a copy with `edit` and assigns it back.
    template <class F>
    auto edit(F change) {
        AgentSidebarLayout copy = layout_;
        if constexpr (std::is_void_v<decltype(change(copy))>) {
            change(copy);
            setLayout(std::move(copy));
        } else {
            auto result = change(copy);
            setLayout(std::move(copy));
            return result;
        }
    }
    // Carries layout entries to continuing sessions and updates the ready clock.
    void reconcile(const std::vector<const SessionSnapshot*>& sessions, std::int64_t now);

    const AgentReadyClock& readyClock() const { return readyClock_; }
    // A prompt (and its reply) as the conversation shows them; stored when it changes.
    void recordPrompt(const SessionSnapshot& session, std::int64_t prompt,
                      std::optional<std::int64_t> reply, std::int64_t now);
    void saveReadyClock();

  signals:
    void layoutChanged();
    // Now the layout of another connection; comes before its layoutChanged.
    void reopened();

  private:
    void load();

    std::optional<std::string> key_;
    QSettings* defaults_;
    AgentSidebarLayout layout_;
    AgentReadyClock readyClock_;
    std::optional<QByteArray> unreadable_;
};

}  // namespace quorlex::store
