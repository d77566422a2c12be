// Two writers of one record's members in their fixed order: into an ordered_json tree, or
// straight into compact JSON text, the same text the tree's compact dump gives. A record
// names its members once, in a template over the writer, and gets both: the tree for the
// records that embed it and the pretty files, the text for a reply on a hot path, where
// building the tree first costs many times the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quor_protocol {

// The bytes `text` takes between its quotes in compact JSON, without writing it: `"`, `\` and
// the control characters escaped, and a byte of malformed UTF-8 as the U+FFFD that replaces it.
// Bounds on what a reply carries count this, not the text's own size.
std::size_t json_escaped_size(std::string_view text);

class JsonTreeWriter {
  public:
    JsonTreeWriter() : root_(nlohmann::ordered_json::object()), at_(&root_) {}

    void member(std::string_view key, std::string_view text) { slot(key) = std::string(text); }
    void member(std::string_view key, const std::string& text) { slot(key) = text; }
    void member(std::string_view key, const char* text) { slot(key) = std::string(text); }
    void member(std::string_view key, bool b) { slot(key) = b; }
    template <typename N, typename = std::enable_if_t<std::is_integral_v<N>>>
    void member(std::string_view key, N n) {
        slot(key) = n;
    }
    void member(std::string_view key, const std::vector<std::string>& texts) { slot(key) = texts; }
    // Bytes as an array of their numbers.
    void member(std::string_view key, const std::vector<uint8_t>& bytes) { slot(key) = bytes; }
    void null(std::string_view key) { slot(key) = nullptr; }
    // The members `write` gives, as an object under `key`.
    template <typename F>
    void object(std::string_view key, F&& write) {
        nlohmann::ordered_json* outer = at_;
        nlohmann::ordered_json& inner = slot(key) = nlohmann::ordered_json::object();
        at_ = &inner;
        write();
        at_ = outer;
    }
    // An array under `key` of `count` objects, the i-th with the members `write(i)` gives.
    template <typename F>
    void objects(std::string_view key, std::size_t count, F&& write) {
        nlohmann::ordered_json* outer = at_;
        nlohmann::ordered_json& array = slot(key) = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < count; ++i) {
            at_ = &array.emplace_back(nlohmann::ordered_json::object());
            write(i);
        }
        at_ = outer;
    }

    nlohmann::ordered_json take() { return std::move(root_); }

  private:
    nlohmann::ordered_json& slot(std::string_view key) { return (*at_)[std::string(key)]; }

    nlohmann::ordered_json root_;
    nlohmann::ordered_json* at_;
};

class JsonTextWriter {
  public:
    // Writes one object into `out`, appended, until finish().
    explicit JsonTextWriter(std::string& out) : out_(out) { out_ += '{'; }
    void finish() { out_ += '}'; }
    // False when a text was not well-formed UTF-8: the tree's dump replaces such bytes, and
    // the caller writes the record that way instead.
    bool exact() const { return exact_; }

    void member(std::string_view key, std::string_view text);
    void member(std::string_view key, const std::string& text) {
        member(key, std::string_view(text));
    }
    void member(std::string_view key, const char* text) { member(key, std::string_view(text)); }
    void member(std::string_view key, bool b) {
        name(key);
        out_ += b ? "true" : "false";
    }
    template <typename N, typename = std::enable_if_t<std::is_integral_v<N>>>
    void member(std::string_view key, N n) {
        name(key);
        if constexpr (std::is_signed_v<N>)
            number(static_cast<int64_t>(n));
        else
            number(static_cast<uint64_t>(n));
    }
    void member(std::string_view key, const std::vector<std::string>& texts);
    void member(std::string_view key, const std::vector<uint8_t>& bytes);
    void null(std::string_view key) {
        name(key);
        out_ += "null";
    }
    // A value already written as compact JSON.
    void json(std::string_view key, std::string_view text) {
        name(key);
        out_ += text;
    }
    template <typename F>
    void object(std::string_view key, F&& write) {
        name(key);
        out_ += '{';
        first_ = true;
        write();
        out_ += '}';
        first_ = false;
    }
    template <typename F>
    void objects(std::string_view key, std::size_t count, F&& write) {
        name(key);
        out_ += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) out_ += ',';
            out_ += '{';
            first_ = true;
            write(i);
            out_ += '}';
        }
        out_ += ']';
        first_ = false;
    }

  private:
    void name(std::string_view key);
    void text(std::string_view s);
    void number(uint64_t n);
    void number(int64_t n);

    std::string& out_;
    bool first_ = true;
    bool exact_ = true;
};

// The tree of the members that `put` writes into the writer it is given.
template <typename F>
nlohmann::ordered_json json_tree(F&& put) {
    JsonTreeWriter w;
    put(w);
    return w.take();
}

// The compact text of the members `put` writes, written straight as text; none when a text
// was not well-formed UTF-8, and the caller takes the tree's dump with its own rule for it.
template <typename F>
std::optional<std::string> json_text(F&& put, std::size_t reserve) {
    std::string out;
    out.reserve(reserve);
    JsonTextWriter w(out);
    put(w);
    w.finish();
    if (!w.exact()) return std::nullopt;
    return out;
}

// Members of a flat record: names and values in turn.
template <typename W, typename V, typename... Rest>
void put_flat(W& w, std::string_view key, const V& value, const Rest&... rest) {
    w.member(key, value);
    if constexpr (sizeof...(rest) > 0) put_flat(w, rest...);
}

// An optional member written as null when absent.
template <typename W, typename T>
void member_or_null(W& w, std::string_view key, const std::optional<T>& v) {
    if (v)
        w.member(key, *v);
    else
        w.null(key);
}

}  // namespace quor_protocol
