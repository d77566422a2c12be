// The look of a cell: colours, style flags and underline, as SGR sets them. A colour is the
// default colour, the default of the other role, a palette index or a true colour.
#pragma once

#include <cstdint>

namespace quorlex::term {

class Color {
  public:
    enum class Kind : std::uint8_t { Default, DefaultInverted, Palette, Rgb };

    constexpr Color() = default;
    static constexpr Color palette(std::uint8_t index) { return Color(Kind::Palette, index); }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color(Kind::Rgb, (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
    }
    static constexpr Color defaultInverted() { return Color(Kind::DefaultInverted, 0); }

    constexpr Kind kind() const { return static_cast<Kind>(bits_ >> 24); }
    constexpr bool isDefault() const { return kind() == Kind::Default; }
    constexpr std::uint8_t index() const { return static_cast<std::uint8_t>(bits_); }
    constexpr std::uint8_t red() const { return static_cast<std::uint8_t>(bits_ >> 16); }
    constexpr std::uint8_t green() const { return static_cast<std::uint8_t>(bits_ >> 8); }
    constexpr std::uint8_t blue() const { return static_cast<std::uint8_t>(bits_); }

    constexpr bool operator==(const Color&) const = default;

  private:
    constexpr Color(Kind kind, std::uint32_t value)
        : bits_((static_cast<std::uint32_t>(kind) << 24) | value) {}

    std::uint32_t bits_ = 0;
};

enum class Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };

struct Attributes {
    enum Flag : std::uint8_t {
        Bold = 1,
        Faint = 2,
        Italic = 4,
        Blink = 8,
        Inverse = 16,
        Invisible = 32,
        Strike = 64,
        Overline = 128,
    };

    Color foreground;
    Color background;
    Color underlineColor;  // the default means the foreground colour
    std::uint8_t flags = 0;
    Underline underline = Underline::None;

    constexpr bool has(Flag flag) const { return flags & flag; }
    constexpr void set(Flag flag, bool on) {
        flags = static_cast<std::uint8_t>(on ? flags | flag : flags & ~flag);
    }
    constexpr bool operator==(const Attributes&) const = default;
};

}  // namespace quorlex::term
