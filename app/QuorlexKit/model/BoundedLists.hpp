// Reading a list of which at most so many elements are read, for the lists a daemon's reply
// may make as long as it likes: what lies past the bound is never looked at.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/JsonFields.hpp"

namespace quorlex {

// At most `max` elements of the list under `key`: its first ones, or with `lastOnes` its last
// ones, in list order. Missing or null is absent, and a mistyped list or a refused element
// read refuses. `listed` gets the list's length.
template <class T>
std::optional<std::vector<T>> readBounded(const ObjectReader& in, std::string_view key, std::size_t max,
                                          bool lastOnes = false, std::size_t* listed = nullptr) {
    const Json* v = in.get(key);
    if (listed) *listed = v && v->is_array() ? v->size() : 0;
    if (!v || !v->is_array() || v->size() <= max) return in.optional<std::vector<T>>(key);
    const std::size_t from = lastOnes ? v->size() - max : 0;
    std::vector<T> out;
    out.reserve(max);
    for (std::size_t i = from; i < from + max; ++i) {
        try {
            out.push_back(decodeValue<T>((*v)[i]));
        } catch (DecodeError& error) {
            error.prependIndex(i);
            error.prependKey(key);
            throw;
        }
    }
    return out;
}

// The list read to its bound; `listed` gets its length when that is more, as a count the app
// keeps (no reply under the size cap comes near the clip).
template <class T>
std::optional<std::vector<T>> readCut(const ObjectReader& in, std::string_view key, std::size_t max,
                                      bool lastOnes, std::optional<std::int64_t>& listed) {
    std::size_t length = 0;
    auto read = readBounded<T>(in, key, max, lastOnes, &length);
    constexpr std::size_t most = 1'000'000'000;
    listed = length > max ? std::optional(static_cast<std::int64_t>(std::min(length, most))) : std::nullopt;
    return read;
}

// As `readBounded`, where missing or null refuses.
template <class T>
std::vector<T> readRequiredBounded(const ObjectReader& in, std::string_view key, std::size_t max,
                                   bool lastOnes = false) {
    if (!in.get(key)) return in.required<std::vector<T>>(key);
    return std::move(*readBounded<T>(in, key, max, lastOnes));
}

}  // namespace quorlex
