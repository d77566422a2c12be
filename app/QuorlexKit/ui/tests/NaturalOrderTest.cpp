#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ui/NaturalOrder.hpp"

namespace {

using quorlex::ui::naturalLess;

struct OrderCase {
    std::string a, b;
    int folded;   // naturalLess: -1 a first, 1 b first, 0 neither
    int exact;    // by byte, ASCII digits, letter case kept
};

int order(bool aFirst, bool bFirst) { return aFirst ? -1 : bFirst ? 1 : 0; }

int exactCompare(const std::string& a, const std::string& b) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return quorlex::ui::naturalCompare(a, b, digit, quorlex::ui::EachCharacter{});
}

TEST(NaturalOrder, DigitRunsByValueTheRestByCharacter) {
    const OrderCase cases[] = {
        {"item2", "item10", -1, -1},
        {"Item2", "item10", -1, -1},
        {"item", "Item", 0, 1},
        {"a01", "a1", 0, 0},       // leading zeros aside, the values are equal
        {"a007b", "a7c", -1, -1},  // the run after an equal value decides
        {"a0", "a00", 0, 0},
        {"v9", "v10.1", -1, -1},
        {"0.9.12", "0.10.1", -1, -1},
        {"a", "a1", -1, -1},       // the text with characters left goes last
        {"a1", "a", 1, 1},
        {"a-1", "a1", -1, -1},     // '-' sorts before a digit by code
        {"", "", 0, 0},
        {"", "0", -1, -1},
        {"99999999999999999999", "100000000000000000000", -1, -1},  // longer than any integer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(order(naturalLess(c.a, c.b), naturalLess(c.b, c.a)), c.folded);
        EXPECT_EQ(exactCompare(c.a, c.b), c.exact);
        EXPECT_EQ(exactCompare(c.b, c.a), -c.exact);
    }
}

}  // namespace
