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
    // The same for a hook that works out state the observers read with the value: it runs
    // before the signal, so no observer meets that state still following the old value.
    void bindDerived(std::function<void()> changed, Hook hook) {
        bind(std::move(changed), std::move(hook));
        hookFirst_ = true;
    }

    // True when the value changed.
    bool set(T value) {
        const bool changed = !(value == value_);
        T previous = std::exchange(value_, std::move(value));
        tell(previous, changed);
        return changed;
    }
    // The same, handing the value before back in `spent` once the hook has run: a caller that
    // copies the next value into it reuses its storage.
    bool set(T value, T& spent) {
        const bool changed = !(value == value_);
        T previous = std::exchange(value_, std::move(value));
        tell(previous, changed);
        spent = std::move(previous);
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
        tell(previous, true);
    }

  private:
    // Out of line: gcc 12 inlining it into set() for optional texts warns of an uninitialised copy.
    [[gnu::noinline]] void tell(const T& previous, bool changed) {
        if (hookFirst_ && hook_) hook_(previous);
        if (changed && changed_) changed_();
        if (!hookFirst_ && hook_) hook_(previous);
    }

    T value_;
    std::function<void()> changed_;
    Hook hook_;
    bool hookFirst_ = false;
};

}  // namespace quorlex::store
