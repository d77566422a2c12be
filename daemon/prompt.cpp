// Prompt normalisation.
#include "daemon/prompt.hpp"

#include "daemon/rpc.hpp"

namespace quord {

namespace {
// Rewrites a prompt byte by byte and checks it afterwards, so the emptiness and size tests see the
// text that is handed on, not the one that came in.
constexpr std::size_t kMaxPromptBytes = 18500;
}  // namespace

std::string normalisePrompt(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // "a\r\nb" becomes "a\nb", and a lone CR also gives one LF.
        if (c == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if ((c < 0x20 && c != '\n') || c == 0x7f) {
            // Refused rather than silently dropped.
            throw RpcError(error_code::invalid_params, "prompt contains control characters");
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    // Tabs were refused above, so space and LF are the blanks left.
    if (out.find_first_not_of(" \n") == std::string::npos)
        throw RpcError(error_code::invalid_params, "prompt is empty");
    if (out.size() > kMaxPromptBytes)
        throw RpcError(error_code::invalid_params, "prompt is longer than 18500 bytes");
    return out;
}

}  // namespace quord
