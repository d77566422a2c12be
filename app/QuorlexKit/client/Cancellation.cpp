// Registering, running and removing cancellation callbacks.
#include "client/Cancellation.hpp"

#include <vector>

namespace quorlex::client {

// Callbacks wait in a shared map under a mutex, and a registration erases its own by id.
// Cancelling sets the flag and empties the map under that same lock, so a callback is either
// collected there or run at once by onCancel, never lost between the two. Assigning over a
// registration first removes the callback it held.
CancellationRegistration& CancellationRegistration::operator=(
    CancellationRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.state_.reset();
    }
    return *this;
}

void CancellationRegistration::reset() {
    // The weak pointer is empty once the source and its tokens are gone, and then nothing is left
    // to erase.
    if (auto state = state_.lock()) {
        std::lock_guard lock(state->mutex);
        state->callbacks.erase(id_);
    }
    state_.reset();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!state_) return {};
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            const std::uint64_t id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(state_, id);
        }
    }
    // Run outside the lock, as in cancel(), because a callback may itself register or reset, which
    // takes the same non-recursive mutex.
    callback();
    return {};
}

void CancellationSource::cancel() {
    std::vector<std::function<void()>> run;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        for (auto& [id, callback] : state_->callbacks) run.push_back(std::move(callback));
        state_->callbacks.clear();
    }
    for (auto& callback : run) callback();
}

}  // namespace quorlex::client
