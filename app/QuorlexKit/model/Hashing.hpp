// Hashes over all stored fields of a record, consistent with its equality: records that offer
// `hashValue()` get std::hash through the specialisation at the end.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace quorlex {

// The return type must be exactly std::size_t; a hashValue() returning int does not qualify.
template <class T>
concept HashableRecord = requires(const T& t) {
    { t.hashValue() } -> std::same_as<std::size_t>;
};

namespace detail {

// The shifted seed takes part in each step, so order counts: mixing a then b generally differs
// from mixing b then a.
inline void hashMix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Branches are tried from top to bottom. A record's own hashValue() comes before the range case,
// and text skips that case to use std::hash whole.
template <class T>
std::size_t hashOne(const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        return std::hash<double>{}(value == 0 ? 0.0 : value);  // 0 and -0 are equal
    } else if constexpr (std::is_enum_v<T>) {
        return std::hash<std::underlying_type_t<T>>{}(
            static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (IsOptional<T>::value) {
        // A fixed value marks the empty optional, while a present one goes through a mix, so an
        // empty optional and one holding 0 take different routes.
        if (!value) return 0x51ed27;
        std::size_t seed = 1;
        hashMix(seed, hashOne(*value));
        return seed;
    } else if constexpr (HashableRecord<T>) {
        return value.hashValue();
    } else if constexpr (requires {
                             value.begin();
                             value.size();
                         } &&
                         !std::is_same_v<T, std::string>) {
        // Starting from the size lets length count as well as content. Elements are mixed in
        // iteration order, so equal containers must iterate alike, as vector and map do; unordered
        // containers give no such promise.
        std::size_t seed = value.size();
        for (const auto& element : value) {
            if constexpr (requires {
                              element.first;
                              element.second;
                          }) {
                // Map entries are split because std::hash has no specialisation for std::pair.
                hashMix(seed, hashOne(element.first));
                hashMix(seed, hashOne(element.second));
            } else {
                hashMix(seed, hashOne(element));
            }
        }
        return seed;
    } else {
        return std::hash<T>{}(value);
    }
}

}  // namespace detail

// Combines the hashes of the given fields in order.
template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
    // With no fields the result stays 0.
    std::size_t seed = 0;
    (detail::hashMix(seed, detail::hashOne(fields)), ...);
    return seed;
}

}  // namespace quorlex

// Together with equality this lets such a record be a key in unordered containers.
template <quorlex::HashableRecord T>
struct std::hash<T> {
    std::size_t operator()(const T& value) const { return value.hashValue(); }
};
