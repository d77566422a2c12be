// The raw output tail ring.
#include "vt/tail_ring.hpp"

#include <algorithm>
#include <cstring>

namespace quor_vt {

TailRing::TailRing(std::size_t limit) : limit_(limit) {
    buffer_.resize(std::min<std::size_t>(limit, 8192));
}

// Doubles at least, capped at the limit: with limit 20000 and 8192 bytes held, a wanted 8500 gives
// 16384, and the next growth gives 20000. The contents are laid out oldest first, so start_ can
// return to 0.
void TailRing::grow(std::size_t wanted) {
    std::size_t capacity = std::min(limit_, std::max(wanted, buffer_.size() * 2));
    std::vector<unsigned char> bigger(capacity);
    std::size_t first = std::min(size_, buffer_.size() - start_);
    if (size_ > 0) {
        std::memcpy(bigger.data(), buffer_.data() + start_, first);
        std::memcpy(bigger.data() + first, buffer_.data(), size_ - first);
    }
    buffer_ = std::move(bigger);
    start_ = 0;
}

void TailRing::append(const unsigned char* data, std::size_t size) {
    if (limit_ == 0 || size == 0) return;
    if (size >= limit_) {
        // Only the last limit_ bytes survive.
        if (buffer_.size() < limit_) buffer_.assign(limit_, 0);
        std::memcpy(buffer_.data(), data + (size - limit_), limit_);
        start_ = 0;
        size_ = limit_;
        return;
    }
    // After this the buffer either has room or is at its limit, so bytes are dropped only at full
    // capacity.
    if (size_ + size > buffer_.size() && buffer_.size() < limit_) grow(size_ + size);
    std::size_t capacity = buffer_.size();
    std::size_t overflow = size_ + size > capacity ? size_ + size - capacity : 0;
    // Dropping the oldest bytes just moves the start. With capacity 10, start 0 and 8 bytes held,
    // adding 5 drops 3: start 3, size 5, end 8. Two bytes then go to 8 and 9, three to 0 to 2.
    start_ = (start_ + overflow) % capacity;
    size_ -= overflow;
    std::size_t end = (start_ + size_) % capacity;
    std::size_t first = std::min(size, capacity - end);
    std::memcpy(buffer_.data() + end, data, first);
    std::memcpy(buffer_.data(), data + first, size - first);
    size_ += size;
}

std::string TailRing::contiguous() const {
    std::string out;
    out.resize(size_);
    if (size_ == 0) return out;
    std::size_t first = std::min(size_, buffer_.size() - start_);
    std::memcpy(out.data(), buffer_.data() + start_, first);
    std::memcpy(out.data() + first, buffer_.data(), size_ - first);
    return out;
}

std::string TailRing::back(std::size_t n) const {
    n = std::min(n, size_);
    std::string out(n, '\0');
    const std::size_t capacity = buffer_.size();
    // The index wraps byte by byte. With nothing held n is 0, so the modulo never meets an empty
    // buffer.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(buffer_[(start_ + size_ - n + i) % capacity]);
    return out;
}

bool TailRing::equals(std::string_view bytes) const {
    if (bytes.size() != size_) return false;
    if (size_ == 0) return true;
    std::size_t first = std::min(size_, buffer_.size() - start_);
    return std::memcmp(bytes.data(), buffer_.data() + start_, first) == 0 &&
           std::memcmp(bytes.data() + first, buffer_.data(), size_ - first) == 0;
}

}  // namespace quor_vt
