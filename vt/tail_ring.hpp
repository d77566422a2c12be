// A bounded ring of the most recent raw bytes; it grows on demand up to its limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor_vt {

class TailRing {
  public:
    explicit TailRing(std::size_t limit);

    // Appends the bytes; the oldest bytes are dropped beyond the limit.
    void append(const unsigned char* data, std::size_t size);
    std::size_t size() const { return size_; }
    std::size_t limit() const { return limit_; }
    // The retained bytes, oldest first.
    std::string contiguous() const;
    // The last min(n, size()) bytes, oldest first.
    std::string back(std::size_t n) const;
    bool equals(std::string_view bytes) const;

  private:
    void grow(std::size_t wanted);

    std::size_t limit_;
    std::vector<unsigned char> buffer_;
    std::size_t start_ = 0;
    std::size_t size_ = 0;
};

}  // namespace quor_vt
