#include "store/NaturalText.hpp"

#include <cctype>

#include "ui/NaturalOrder.hpp"

namespace quorlex::store {

// Runs of digits compare by value, everything else character by character.
bool naturalTextLess(const std::string& a, const std::string& b) {
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    return ui::naturalCompare(a, b, digit, ui::EachCharacter{}) < 0;
}

}  // namespace quorlex::store
