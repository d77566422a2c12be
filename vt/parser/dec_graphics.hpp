// The DEC special graphics character set (line drawing and a few symbols) over 0x5F..0x7E, as
// ESC ( 0 and ESC ) 0 select it: the holder's screen model and the app's terminal both draw
// through it.
#pragma once

namespace quor_vt {

inline constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

// The character `ch` stands for in the graphics set.
constexpr char32_t dec_graphic(char32_t ch) {
    return ch >= 0x5F && ch <= 0x7E ? kDecGraphics[ch - 0x5F] : ch;
}

// SO (0x0E) and SI (0x0F) pick which designated set draws: `shift` becomes 1 (G1) or 0 (G0).
// False, and `shift` untouched, for any other byte.
template <class Shift>
constexpr bool shift_control(unsigned char byte, Shift& shift) {
    if (byte != 0x0E && byte != 0x0F) return false;
    shift = static_cast<Shift>(byte == 0x0E ? 1 : 0);
    return true;
}

}  // namespace quor_vt
