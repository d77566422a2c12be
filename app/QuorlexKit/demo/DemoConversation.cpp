#include "demo/DemoConversation.hpp"

namespace quorlex::demo {

std::vector<SessionMessage> demoConversation(std::int64_t now) {
    const auto at = [now](std::int64_t ago) { return std::optional<std::int64_t>(now - ago); };
    return {
        {"m_demo_1", "user", "The router drops the last rule when the table has no trailing newline. Can you fix it?",
         at(1260), {}},
        {"m_demo_2", "assistant", "I'll start by reading `router/table.cpp` and the tests around it.", at(1250), {}},
        {"m_demo_3", "assistant",
         "The parser stops at the last `\\n`, so a final line without one is never read. Running the tests "
         "to confirm:\n\n```\n$ ctest -R router\n1/1 Test #1: router_tables ...***Failed\n```\n",
         at(1190), {}},
        {"m_demo_4", "assistant",
         "## Fixed\n\nThe loop in **parseRules** now reads the remainder after the last newline:\n\n"
         "```cpp\nwhile (std::getline(in, line)) {\n    if (!line.empty()) rules.push_back(parse(line));\n}\n```\n\n"
         "- a test for a table without a trailing newline\n- the old behaviour is kept for empty lines\n\n"
         "All 42 router tests pass.",
         at(1100), {}},
        {"m_demo_5", "user", "Thanks. Does the same bug exist in the profile loader?", at(300), {}},
        {"m_demo_6", "assistant", "Checking `profiles/loader.cpp`.", at(290), {}},
        {"m_demo_7", "assistant",
         "No: the loader reads whole files with `readAll()` and splits them afterwards, so the last line is "
         "always seen. I added a test anyway so it stays that way.",
         at(0), {}},
    };
}

}  // namespace quorlex::demo
