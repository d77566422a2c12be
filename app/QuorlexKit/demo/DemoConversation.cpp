/*
 * Builds a fixed chat history and serves the one image it refers to. Message times are offsets
 * back from the caller's now, so the conversation looks equally recent whenever it is read. The
 * image is linked by id only: a user message lists demoImageID, and the lookup function returns
 * the picture's text for that same id. Neither function keeps state, so calls may come in any
 * order.
 */
#include "demo/DemoConversation.hpp"

namespace quorlex::demo {

// The texts, ids and token counts are constant and only the times move with now. Two calls with
// the same now therefore give equal lists, while a later now shifts the whole conversation
// forward.
std::vector<SessionMessage> demoConversation(std::int64_t now) {
    // Takes an age, not a time: with now at 10000, at(1260) yields 8740. A larger argument means
    // an older message, so the ages must fall from one entry to the next to keep the list oldest
    // first.
    const auto at = [now](std::int64_t ago) { return std::optional<std::int64_t>(now - ago); };
    // The turn a prompt began, as the daemon reads it from the agent's transcript.
    const auto turn = [now](std::int64_t began, std::int64_t ended, std::uint64_t tokens) {
        // Both arguments are ages in seconds, while the result is in milliseconds. With now at
        // 10000, turn(1260, 1100, 48200) runs from 8740000 to 8900000, which is 160 seconds of
        // work. The start must be the larger age, or the turn would end before it began.
        return ProviderTurn{(now - began) * 1000, (now - ended) * 1000, tokens};
    };
    // Only the two user messages carry a turn, and its ages have to agree with the messages around
    // it. The first begins at its prompt's 1260 and ends at 1100, the age of the last answer
    // before the next prompt; the second runs from 300 to 0, the age of the closing answer. When
    // an answer is moved or added at the end of a turn, change the turn's second argument too.
    return {
        {"m_demo_1", "user", "The router drops the last rule when the table has no trailing newline. Can you fix it?",
         at(1260), {}, turn(1260, 1100, 48200)},
        {"m_demo_2", "assistant", "I'll start by reading `router/table.cpp` and the tests around it.", at(1250), {}},
        {"m_demo_3", "assistant",
         "The parser stops at the last `\\n`, so a final line without one is never read. Running the tests "
         "to confirm:\n\n```\n$ ctest -R router\n1/1 Test #1: router_tables ...***Failed\n```\n",
         at(1190), {}},
        {"m_demo_4", "assistant",
         "## Fixed\n\nThe loop in **parseRules** now reads the remainder after the last newline:\n\n"
         "```diff\ndiff --git a/router/table.cpp b/router/table.cpp\n--- a/router/table.cpp\n"
         "+++ b/router/table.cpp\n@@ -41,6 +41,6 @@ Rules parseRules(std::istream& in) {\n"
         "     std::string line;\n-    while (in.peek() != EOF && std::getline(in, line, '\\n')) {\n"
         "-        if (in.good()) rules.push_back(parse(line));\n+    while (std::getline(in, line)) {\n"
         "+        if (!line.empty()) rules.push_back(parse(line));\n     }\n```\n\n"
         "- a test for a table without a trailing newline\n- the old behaviour is kept for empty lines\n\n"
         "All 42 router tests pass.",
         at(1100), {}},
        {"m_demo_5", "user",
         "Thanks. Staging latency per service is attached; the red bar is the router. Does the same bug exist in "
         "the profile loader?",
         at(300), {std::string(demoImageID)}, turn(300, 0, 9300)},
        {"m_demo_6", "assistant", "Checking `profiles/loader.cpp`.", at(290), {}},
        {"m_demo_7", "assistant",
         "No: the loader reads whole files with `readAll()` and splits them afterwards, so the last line is "
         "always seen. I added a test anyway so it stays that way.",
         at(0), {}},
    };
}

// The adjacent literals join into one string without line breaks, so the rows can be wrapped
// differently but no character may be lost or added. The array is static and constant, and a call
// pays only for the string it returns.
std::optional<std::string> demoConversationImage(const std::string& id) {
    // A small bar chart, as a user would paste a screenshot.
    static constexpr const char* chart =
        "iVBORw0KGgoAAAANSUhEUgAAAWgAAADcCAIAAADSq6xVAAAJvUlEQVR42u3d25fWVR3Hcf+QLrrsD+CKP4BrSNM0jOMAw8DMwAzM"
        "wAxnFOQgyMHr0CSLLLLIIgstpNDCY2lHLa3sfD5eda/IWnutBz999/Na6/0H7PV7nvV69vP77b1/t3zggx+SpKZucQkkgUMSOCSB"
        "QxI4JIFDksAhCRySwCEJHJLAIUngkAQOSeCQBA5J4JAkcEgChyRwSBpSOI48+IjrK4EDHJLAIQkcksAhCRySwAEOCRzgkAQOSeCQ"
        "BA5J4ACHBA5wSAKHJHBIAockcIBDAgc4JIFDEjgkgUMSOCSBAxySwCEJHJLAIQkcksABDgkc4JAEDkkV4ViwcJGkYGYckvxVkQQO"
        "cEjgAIckcEgChyRwSAIHOCRwgEMSOPR+998deyO58uBQ4f4zvyeSKw8OgQMc4BA4wAEOcOgG/Xt+TyRXHhyqDMfc7kiuPDgEDnCA"
        "Q+AABzjAoRv0r7ndkVx5cAgc4ACHhgqO7bsiufLgUOH+uX1XJFceHAIHOMAhcIADHOAQOMABDg2yf2zbGcmVB4fAAQ5wCBzgAAc4"
        "dIP+vm1nJFceHKoMx+yOSK48OASOmwvH+EsPRgIHOFQYjo0vno4EDnDo+v1tdkckcIBD4LjJcLxwOhI4wKH3gGNmPlIjHKcigQMc"
        "un5/nZmP1DTIDc+figQOcAgc4ACHhguOk5HAAQ5VhuPayUjgAIeu31+2zkVqGuTYtZORwAEOVYbjeycigQMcAgc4wKEB9eetc5HA"
        "AQ5VhmPL9khNg1z/3QcigQMcAgc4hh4O+6yHC47nHogEjt7gsF1yUP1py/ZIjXAcjwQOcICjMByjzx6PBI7u4LBdclBwTG+LBA5w"
        "BNrwwqlI/cHxx+ltkRrhOBYJHO+EY8HCRaVLbZesft3eXQqOpkGOXj0W6aZeeTOOxIzDdslhmnGsu3oskhlHd3DYLjlUcHzn/kjg"
        "6A2OsWsnIvUHxx+mZiOBAxwJOGxeAAc4wAEOcNygtd8+GgkcvcFh88Kg+v3UbCRwgAMcleHYPBOpDY4rRyOBozs47HoaLjiORAJH"
        "f3DY9TREcKx55kgkcPQGh80Lg+p3m2cigQMcEThsXhgqOA5HAkd3cIQ2L3QIx6atkdrguHw4Ejh6g8PmhUH1201bIzUNcuTy4Ujg"
        "6A4OSwmHCo5vHYoEDnCAAxzgAAc4wAEOcLRmDfKg+s3klkhNg1z9zfsigQMc4AAHOMBhDfJQwfH0fZHA0Rsca64cidQ0yBJvjXp7"
        "ckukRjgORgJHd3BUWINc4uUvb09MR2oa5KqnDkYCR39wFFiDvPGF05HAAQ5wFF6DXOLlL0XgOBAJHL3BMXL5UKQ2OEIvf2ka5K8n"
        "piO1wXHpQCRwdAdHhRVBJd7hUAKOlZcORAIHOAJwjF07GakNjvGpSG1wfOPeSODoDY4SK4JKHMX+q/GpSOAABzjAAQ5wlICjwlLC"
        "Ekexl4BjxdfviQSO/uAosJSwxFHs4ADHEMFRYkXQ6HPHIzUN8pcbN0dqg+PJeyKBoz84CqwIKnEUexE49kcCR3dwVFgRVOJE5RJw"
        "LP/a/kjg6A2OEiuCSpyo/NbGzZHAAY4EHBWez5U43/CtDZsiNcKxLxI4wAGOynBc3BcJHOAIwFHifMMScCy7uC8SOHqDo8SD/bVX"
        "jkZqGuSbGzZFaoPjq3sjgQMcAThKnG8IDnAMExwVHuyXON/wzbHJSOAAR6DlT+6P1N8xZb8Ym4zUNMiPf2VPJHB0B0eFB/slXpUM"
        "DnAMFRwFHuyXOG2oBhxP7IkEju7gqPBgHxyDg2N3JHD0Bseyi3sj9Xfa0M/XT0RqGuTdX94dCRzdwVHhNnuJ04bAAQ5w/H/Bserp"
        "g5F6hGNXJHD0BkeJ2+wlTht6Y/1EpDY4LuyKBA5wJOCocGjIG6PjkZoGufTCrkjgeCccCxYueq9S71i/wZDeXer5XNMgU4eGNA0y"
        "BUfTIJd+aWekpkG21tuMo8Q71ks8nyuxhbfGjCMEhxlHAxwlXpVc4jZ7CTheHx2PBI7u4Hj+ZKT+brOX2MJbAo6PfXFHJHA0wDF2"
        "7USk/m6zlzjU//V1GyOBozs4Kry4sMRt9hJbeH+2bmOkNjge3xEJHA1wlHhxYYk/vSW28BaBYz4SOBrgKPH+sRpwVNiJVwKOu74w"
        "HwkcLXA8eyxSf3CUOGIXHOAYDBzrrt4fqb+7ZSU21Px07YZIjXDMRQJHCxwV3gYCjuGC4/xcJHA0wFHibSAl7paV2FBTAo47z89F"
        "AkcDHCUO9b/r8flI/R1495O1GyK1wfH57ZHA0QLHM4cj9Xe37O4ndkdqg2PNWCRw9AbHyOVDkfq7W1ZiQw04wDEgOCocsVviblmJ"
        "dfEl4Pjo57ZFAkcDHCWO2L3z/PZI/a2L//GasUjg6A2OEidllpi7llilVgOOx7ZFAkcLHE8diASODBwj6yM1wjEbCRwNcKy8dG+k"
        "/uauJVap/WhkfaSmQd7x2dlI4GiBo8K5VTXgqLAZHBzgGAwcJc6tKvGnt8QqtSJwzEQCRwMcJY6fKfGnt8QqtRpwnJuJBI4WOCq8"
        "CL7E3LXEYpMfrh6N1DTI28/NRAJHAxwl3udcYu5aYmtWDTg+szUSOFrgqLAZvMTctcQzY3CAYzBwlNgMXmLuWgKO11aPRgJHb3CU"
        "2NNZ4ptU4pnxa6vWRWoa5Ec+vSUSOFrgqPCuoxpwVHhmDA5wDAaOpRd2RuoPjjsem43UIRyPbokEjhY4KuywKPETVOKZ8aur1kVq"
        "hGM6Ejga4Cixw6IGHBUe/ZSA47ZPTUcCRwMcJRZKl/gJKvHo59WVayOBozs4KpzKd9uj05H6uxHzg5VrIzXCMRUJHA1wlDhcq8RP"
        "EDgGBsfZqUjgaIGjwrKlEj9BJW7ElIDj1rNTkcDRAEeJZUslfoJKPESsAccjmyOBowGOEqsPbj27OVJ/N2K+v2JNJHB0B0eFjacl"
        "vkklbsSAAxyDgeP2c1sjdQhHhf9TJeD48Cc3RQJHCxwVngWU+CaVuKX3yoo1kcDRGxwlngXUgKPCtOiV5SOR2j7uhzdFAkcDHCVu"
        "6ZX4JoFjcHBMRgJHCxwVlkiU+CaVmBaVgGPJQ5ORwNEAR4knnSW+SSWmRS8vH4kEju7gqDDBXvLQRKS2QT48GalHOAp83MMOR4kJ"
        "9pIzE5H6+518ednqSP193MMOR4nfycVnJiL193V/adnqSP193EMPR4Vp4eJPjEfq7+teA44KH/eww7H4zHikDuGoMEhwgKMBDknZ"
        "6sEhqdfAIQkcksAhCRySwCEJHJIEDkngkAQOSeCQBA5JAockcEgChyRwSAKHJIFDEjgkvZ/9D6V6hm/qCEARAAAAAElFTkSuQmCC";
    // The id must match in full, including the part after the dot; the bare message id "m_demo_5"
    // finds nothing. An unknown id is an ordinary empty result, not an error.
    if (id != demoImageID) return std::nullopt;
    // The pointer converts to an owned std::string here, so the caller's copy is independent of
    // the constant.
    return chart;
}

}  // namespace quorlex::demo
