// Helpers shared by the method record tests: reading fixtures and round trips.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/JsonFields.hpp"

namespace quorlex::testing {

inline Json parse(std::string_view text) {
    return Json::parse(text);
}

// Writes a record, reads the text back, and returns what was read.
template <class T>
T reread(const T& value) {
    return T::fromJson(Json::parse(value.toJson().dump()));
}

// One fixture for one reader: whether it reads or is refused.
struct ReadCase {
    const char* name;
    std::function<void(const Json&)> read;
    const char* fixture;
    bool reads;
};

template <class T>
std::function<void(const Json&)> reader() {
    return [](const Json& j) { (void)T::fromJson(j); };
}

inline void expectReadCases(std::initializer_list<ReadCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.fixture);
        const Json fixture = Json::parse(c.fixture);
        if (c.reads) {
            EXPECT_NO_THROW(c.read(fixture));
        } else {
            EXPECT_THROW(c.read(fixture), DecodeError);
        }
    }
}

}  // namespace quorlex::testing
