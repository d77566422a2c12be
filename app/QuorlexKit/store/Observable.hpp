// A stored value of the store that tells its one observer when it really changes. The store
// binds each observable to the Qt signal of its concern, so a view repaints only for what it
// shows; plain bookkeeping fields are ordinary members and tell nobody.
#pragma once

#include <functional>
#include <utility>

namespace quorlex::store {

template <class T>
class Observable {
  public:
    using Hook = std::function<void(const T& previous)>;

    explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // The signal fires only on a real change; the hook runs on every write, after the new
    // value is in place, with the value before.
    void bind(std::function<void()> changed, Hook hook = {}) {
        changed_ = std::move(changed);
        hook_ = std::move(hook);
    }

    // True when the value changed.
    bool set(T value) {
        const bool changed = !(value == value_);
        T previous = std::exchange(value_, std::move(value));
        if (changed && changed_) changed_();
        if (hook_) hook_(previous);
        return changed;
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // An edit in place counts as a change whatever it did.
    template <class F>
    void modify(F edit) {
        T previous = value_;
        edit(value_);
        if (changed_) changed_();
        if (hook_) hook_(previous);
    }

  private:
    T value_;
    std::function<void()> changed_;
    Hook hook_;
};

}  // namespace quorlex::store
