// Records the parser's actions as one line each, for the parser's tests and its fuzz target.
// Consecutive prints merge into one line and so do consecutive DCS puts, so a trace does not
// show where the input was cut into chunks. Line forms:
//   P<text>  X<control>  E<intermediates><final>  C|H<raw>|<marker><params><inter><final>
//   O<payload>b|s (BEL or ST ended)  D<payload>  U (unhook)
// Parameters print as ";n" or ":n" (a sub-parameter), "_" when empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vt/parser/parser.hpp"

namespace quor_vt::testing {

struct ParserTrace {
    std::string out;
    std::string text;
    std::string dcs;

    void flush() {
        if (!text.empty()) out += "P" + text + "\n";
        if (!dcs.empty()) out += "D" + dcs + "\n";
        text.clear();
        dcs.clear();
    }
    void line(std::string s) {
        flush();
        out += s + "\n";
    }
    void print_ascii(const unsigned char* b, std::size_t n) {
        if (!dcs.empty()) flush();
        text.append(reinterpret_cast<const char*>(b), n);
    }
    void print(char32_t cp) {
        if (!dcs.empty()) flush();
        quor_protocol::utf8::utf8_encode(text, cp);
    }
    void execute(unsigned char c) { line("X" + std::to_string(c)); }
    void esc_dispatch(const VtEscape& e) {
        line("E" + std::string(e.intermediates) + static_cast<char>(e.final));
    }
    static std::string sequence(char tag, const VtSequence& s) {
        std::string out(1, tag);
        out += std::string(s.raw()) + "|";
        if (s.marker()) out += static_cast<char>(s.marker());
        for (std::size_t i = 0; i < s.size(); ++i) {
            out += s.is_sub(i) ? ":" : ";";
            out += s.present(i) ? std::to_string(s.param(i)) : "_";
        }
        return out + std::string(s.intermediates()) + static_cast<char>(s.final());
    }
    void csi_dispatch(const VtSequence& s) { line(sequence('C', s)); }
    void osc_dispatch(std::string_view p, bool bel) {
        line("O" + std::string(p) + (bel ? "b" : "s"));
    }
    void dcs_hook(const VtSequence& s) { line(sequence('H', s)); }
    void dcs_put(std::string_view p) {
        if (!text.empty()) flush();
        dcs += p;
    }
    void dcs_unhook() { line("U"); }

    std::string finish() {
        flush();
        return out;
    }
};

// The trace of the bytes fed in chunks of `chunk` bytes (0: all at once).
inline std::string trace_of(VtSyntax syntax, std::string_view bytes, std::size_t chunk = 0) {
    VtParser parser(syntax);
    ParserTrace trace;
    if (chunk == 0) chunk = bytes.size() + 1;
    for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
        parser.feed(bytes.substr(pos, chunk), trace);
    }
    return trace.finish();
}

}  // namespace quor_vt::testing
