// Test names from the `name` field of a table row: letters and digits kept, the rest '_'.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace quorlex::term::testing {

struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    }
};

}  // namespace quorlex::term::testing
