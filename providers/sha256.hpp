// SHA-256 of bytes, whole or streamed. Our own so that the command line, started on every agent
// hook, loads no crypto library at start-up for the digests of short texts it takes. A large file
// is better hashed by OpenSSL, whose code uses the processor's SHA instructions (8x as fast).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quor_providers {

class Sha256 {
  public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    void update(std::string_view bytes);
    // The digest of everything given; the object is spent afterwards.
    Digest finish();

  private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

// Lower-case hexadecimal.
std::string hex_digest(std::span<const unsigned char> digest);

}  // namespace quor_providers
