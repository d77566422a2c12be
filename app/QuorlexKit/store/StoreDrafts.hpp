// What the user typed and has not sent: the composer's draft of the selected session (kept in
// the saved presentation) and the terminal keys a refusal left unsent. Part of the core: a
// terminal sentence gone takes the session's unsent keys with it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "store/Observable.hpp"
#include "store/StoreRecords.hpp"
#include "store/TerminalInputQueue.hpp"

namespace quorlex::store {

class QuorAppStore;

class StoreDrafts {
  public:
    static constexpr const char* draftsErrorText =
        "QUOR could not save your composer drafts. Free some disk space and try again, or copy "
        "and clear the drafts before leaving.";

    explicit StoreDrafts(QuorAppStore& store) : store_(store) {}

    std::string composerDraft() const;
    void setComposerDraft(const std::string& text);

    const std::map<std::string, UnsentTerminalDraft>& unsentTerminalDrafts() const {
        return unsentTerminalDrafts_;
    }
    // The keys a refusal left unsent, while they still belong to the session run on show
    // under the current connection; none otherwise.
    std::optional<std::string> unsentTerminalText(const std::string& sessionId) const;

  private:
    // A sentence gone takes the session's unsent draft with it.
    void dropDraftsOfClearedFeedback(const std::map<std::string, TerminalNotice>& previous);

    QuorAppStore& store_;
    Observable<std::map<std::string, UnsentTerminalDraft>> unsentTerminalDrafts_;
    friend class QuorAppStore;
    friend class StoreBanners;
    friend class TerminalInputStore;
};

}  // namespace quorlex::store
