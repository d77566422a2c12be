// Version-4 UUID texts from a per-thread generator seeded by the system's random device.
#include "model/RandomUUID.hpp"

#include <cstdint>
#include <random>

namespace quorlex {

std::string randomUUIDText() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & ~0xF000ull) | 0x4000ull;          // version 4
    low = (low & ~(0x3ull << 62)) | (0x2ull << 62);  // RFC 4122 variant
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 32; ++i) {
        std::uint64_t word = i < 16 ? high : low;
        int shift = 60 - 4 * (i % 16);
        out += hex[(word >> shift) & 0xF];
        if (i == 7 || i == 11 || i == 15 || i == 19) out += '-';
    }
    return out;
}

}  // namespace quorlex
