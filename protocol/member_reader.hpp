// Typed members of one parsed object for the readers of what our own programs write (holder
// replies, the metadata file): an absent or null member keeps the field's default, since a
// holder of an older build may still be running; a member of the wrong type or out of the
// field's range refuses the whole record with MemberError.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quor_protocol {

class MemberError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class MemberReader {
  public:
    MemberReader(const nlohmann::json& object, std::string_view record) : object_(object) {
        if (!object.is_object()) throw MemberError(std::string(record) + " must be an object");
    }

    // The member, or nullptr when it is absent or null.
    const nlohmann::json* get(std::string_view name) const {
        auto it = object_.find(name);
        if (it == object_.end() || it->is_null()) return nullptr;
        return &*it;
    }

    template <class T>
    void read(std::string_view name, T& field) const {
        if (const nlohmann::json* v = get(name)) field = as<T>(*v, name);
    }
    template <class T>
    void read(std::string_view name, std::optional<T>& field) const {
        if (const nlohmann::json* v = get(name)) field = as<T>(*v, name);
    }

    template <class T>
    static T as(const nlohmann::json& v, std::string_view name) {
        if constexpr (std::is_same_v<T, std::string>) {
            if (v.is_string()) return v.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (v.is_boolean()) return v.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            if (v.is_number_unsigned()) {
                auto u = v.get<std::uint64_t>();
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return static_cast<T>(u);
            } else if (v.is_number_integer()) {
                auto s = v.get<std::int64_t>();
                if constexpr (std::is_signed_v<T>) {
                    if (s >= std::numeric_limits<T>::min() && s <= std::numeric_limits<T>::max())
                        return static_cast<T>(s);
                }
            }
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            if (v.is_array()) {
                T out;
                out.reserve(v.size());
                for (const auto& e : v) out.push_back(as<std::string>(e, name));
                return out;
            }
        } else {
            static_assert(sizeof(T) == 0, "no reading for this member type");
        }
        throw MemberError("`" + std::string(name) + "` has the wrong type");
    }

  private:
    const nlohmann::json& object_;
};

}  // namespace quor_protocol
