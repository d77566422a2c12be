// The banners over the workspace and the one sentence shown in each session's terminal. Part of
// the core: a refused action reports in the error banner, a switch of connection clears both
// banners, a lost connection the sentences.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "client/Cancellation.hpp"
#include "store/Observable.hpp"
#include "store/StoreRecords.hpp"

namespace quorlex::store {

class QuorAppStore;

class StoreBanners {
  public:
    explicit StoreBanners(QuorAppStore& store) : store_(store) {}

    const std::optional<std::string>& errorBannerMessage() const { return errorBannerMessage_; }
    void setErrorBannerMessage(std::optional<std::string> text) {
        errorBannerMessage_ = std::move(text);
    }
    const std::optional<std::string>& statusBannerMessage() const { return statusBannerMessage_; }
    void postStatus(std::string text, std::chrono::milliseconds duration);
    const std::map<std::string, TerminalNotice>& terminalFeedback() const {
        return terminalFeedback_;
    }
    // The one sentence shown in a session's terminal; it replaces the earlier one and drops
    // the session's unsent draft.
    void postTerminalFeedback(const std::string& sessionId, std::string text);
    void clearTerminalFeedback(const std::string& sessionId,
                               std::optional<std::uint64_t> noticeId = {});

  private:
    QuorAppStore& store_;
    Observable<std::optional<std::string>> errorBannerMessage_;
    Observable<std::optional<std::string>> statusBannerMessage_;
    std::optional<client::CancellationSource> statusClear_;
    Observable<std::map<std::string, TerminalNotice>> terminalFeedback_;
    std::uint64_t nextNoticeId_ = 0;
    friend class QuorAppStore;
    friend class StoreDrafts;
    friend class TerminalInputStore;
};

}  // namespace quorlex::store
