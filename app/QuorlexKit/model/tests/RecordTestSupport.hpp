// Helpers shared by the record tests: reading a record from JSON text, and the
// write-then-read round trip every record must survive.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/JsonFields.hpp"

namespace quorlex::testing {

// The record read from JSON text, or nullopt when the reader refuses it.
template <class T>
std::optional<T> readRecord(const std::string& text, std::string* whyNot = nullptr) {
    return tryDecode<T>(Json::parse(text), whyNot);
}

// Writes the record, parses the bytes as a reader would and reads it back.
template <class T>
T roundTrip(const T& record) {
    const std::string bytes = record.toJson().dump();
    return T::fromJson(Json::parse(bytes));
}

template <class T>
void expectRoundTrip(const T& record) {
    EXPECT_TRUE(roundTrip(record) == record) << record.toJson().dump();
}

// The keys of a written object, in order.
inline std::vector<std::string> keysOf(const OrderedJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace quorlex::testing
