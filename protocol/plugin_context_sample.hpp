// Lines both policy plug-in documents (the app's guide and the command line's description)
// show of a sample plug-in context: the end of its session and the start of its first profile.
#pragma once

#include <string_view>

namespace quor_protocol {

inline constexpr std::string_view plugin_context_sample_session_end = R"sample(    "profile_id": null,
    "headless": false,
    "is_review": false,
    "requirements": []
  },
  "profiles": [
    {
      "id": "default",
      "provider": "claude",
)sample";

}  // namespace quor_protocol
