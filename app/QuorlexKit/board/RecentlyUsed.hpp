// A map of things worked out for drawing that keeps what was used lately: past its limit it
// forgets the older half by last use, so a reader moving through ten thousand tiles never
// drops the ones on screen along with the rest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorlex::board {

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<>>
class RecentlyUsed {
  public:
    explicit RecentlyUsed(std::size_t limit) : limit_(std::max<std::size_t>(limit, 2)) {}

    // The value kept for `key`, marked as used now, or none.
    template <class K>
    Value* find(const K& key) {
        const auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        found->second.used = ++clock_;
        return &found->second.value;
    }
    // The value for `key`, made by default when none is kept.
    Value& operator[](const Key& key) {
        if (Value* kept = find(key)) return *kept;
        letGoOfForgotten(32);
        if (map_.size() >= limit_) forgetOlderHalf();
        auto& slot = map_[key];
        slot.used = ++clock_;
        return slot.value;
    }
    std::size_t size() const { return map_.size(); }
    void clear() {
        map_.clear();
        forgotten_.clear();
    }

  private:
    struct Slot {
        Value value{};
        std::uint64_t used = 0;
    };
    void forgetOlderHalf() {
        std::vector<std::uint64_t> uses;
        uses.reserve(map_.size());
        for (const auto& [key, slot] : map_) uses.push_back(slot.used);
        const auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
        std::nth_element(uses.begin(), middle, uses.end());
        const std::uint64_t cut = *middle;
        // Set aside rather than destroyed: freeing thousands of layouts at once would cost the
        // frame that needed the room, so they are let go of a few at a time as new ones come.
        forgotten_.reserve(forgotten_.size() + map_.size() / 2 + 1);
        for (auto it = map_.begin(); it != map_.end();) {
            const auto next = std::next(it);
            if (it->second.used < cut) forgotten_.push_back(map_.extract(it));
            it = next;
        }
    }
    void letGoOfForgotten(std::size_t count) {
        for (; count > 0 && !forgotten_.empty(); --count) forgotten_.pop_back();
    }

    std::size_t limit_;
    std::uint64_t clock_ = 0;
    std::unordered_map<Key, Slot, Hash, Equal> map_;
    std::vector<typename std::unordered_map<Key, Slot, Hash, Equal>::node_type> forgotten_;
};

}  // namespace quorlex::board
