// Fuzzes the quick reader of replies against nlohmann's parser: whatever it reads whole must be
// the very tree nlohmann builds, whatever it refuses nlohmann refuses too, and whatever it
// leaves undecided is read by nlohmann alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/PlainJsonReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorlex::Json;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json quick;
    nlohmann::detail::json_sax_dom_parser<Json> tree(quick, false);
    const auto read = quorlex::readPlainJson(text, tree);
    const Json full = Json::parse(text, nullptr, false);
    switch (read) {
        case quorlex::PlainJsonRead::read:
            if (full.is_discarded() || quick != full) std::abort();
            break;
        case quorlex::PlainJsonRead::stopped:
            if (!full.is_discarded()) std::abort();
            break;
        case quorlex::PlainJsonRead::leftToFullParser:
            break;
    }
    return 0;
}
