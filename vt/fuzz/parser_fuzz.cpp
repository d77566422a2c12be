// Fuzzes the parser alone in both grammars: no crash, parameters within their cap, and
// feeding in chunks gives the same actions as one feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vt/tests/parser_trace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t chunk = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    for (auto syntax : {quor_vt::VtSyntax::Reduced, quor_vt::VtSyntax::Full}) {
        if (quor_vt::testing::trace_of(syntax, bytes) !=
            quor_vt::testing::trace_of(syntax, bytes, chunk)) {
            std::abort();
        }
    }
    return 0;
}
