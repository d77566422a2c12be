// The strict reader of holder request lines, with the exact refusal texts.
#include <limits>

#include "protocol/holder_request.hpp"
#include "protocol/strict_json.hpp"

namespace quor_protocol {

namespace {

using namespace holder_op;

// The position of a name is the index that read_cursor switches on, and the place of its value in
// the array form. Reordering the rows without the switch would store values in the wrong fields.
constexpr FieldSpec kCursorFields[] = {{"instance", Presence::required},
                                       {"offset", Presence::required},
                                       {"geometry", Presence::required},
                                       {"verbatim", Presence::required}};
constexpr FieldSpec kModesFields[] = {{"alternate_screen", Presence::required},
                                      {"alternate_scroll", Presence::required},
                                      {"mouse_tracking", Presence::required},
                                      {"mouse_encoding", Presence::required}};

// Works on an already parsed value, not on the reader, because the operation must be known before
// its fields can be interpreted. Accepts an object or an array such as ["<uuid>",4096,2,true],
// which gives offset 4096, geometry 2 and verbatim true.
FrameCursor read_cursor(const JsonValue& v) {
    // Checked up front so that a scalar or null is refused with a message naming the struct.
    // Callers for which null means absent have to test for it before calling.
    if (v.type != JsonType::object && v.type != JsonType::array)
        throw StrictJsonError(invalid_type_message(describe_value(v), "struct FrameCursor"));
    FrameCursor c;
    read_struct_value(v, "FrameCursor", kCursorFields, [&](size_t f, const JsonValue& x) {
        switch (f) {
            case 0:
                c.instance = value_as_string(x);
                break;
            case 1:
                c.offset = value_as_u64(x);
                break;
            case 2:
                c.geometry = value_as_u64(x);
                break;
            // Index 3, verbatim, is the only one left for the default branch; a fifth field would
            // need its own case.
            default:
                c.verbatim = value_as_bool(x);
                break;
        }
    });
    return c;
}

// Follows the same pattern as read_cursor. The mouse values are read as 16-bit numbers and not
// compared with the list of known modes, so code that uses them must cope with other numbers.
TerminalModes read_modes(const JsonValue& v) {
    if (v.type != JsonType::object && v.type != JsonType::array)
        throw StrictJsonError(invalid_type_message(describe_value(v), "struct TerminalModes"));
    TerminalModes m;
    read_struct_value(v, "TerminalModes", kModesFields, [&](size_t f, const JsonValue& x) {
        switch (f) {
            case 0:
                m.alternate_screen = value_as_bool(x);
                break;
            case 1:
                m.alternate_scroll = value_as_bool(x);
                break;
            case 2:
                m.mouse_tracking = value_as_u16(x);
                break;
            default:
                m.mouse_encoding = value_as_u16(x);
                break;
        }
    });
    return m;
}

// Bytes arrive as a JSON array of numbers, not as a string: [27,91,65] becomes the three bytes 1B
// 5B 41. Each element goes through value_as_u8, an exception there drops the whole list, and an
// empty array gives an empty vector without refusal.
std::vector<uint8_t> read_bytes(const JsonValue& v) {
    if (v.type != JsonType::array)
        throw StrictJsonError(invalid_type_message(describe_value(v), "a sequence"));
    std::vector<uint8_t> out;
    out.reserve(v.array.size());
    for (const auto& e : v.array) out.push_back(value_as_u8(e));
    return out;
}

// Separates two refusals: a value that is not a string gets the type message, while a string that
// is no UUID gets the reason parse_uuid left in why.
Uuid read_thread(const JsonValue& v) {
    if (v.type != JsonType::string)
        throw StrictJsonError(invalid_type_message(describe_value(v), "a formatted UUID string"));
    std::string why;
    auto u = parse_uuid(v.string, &why);
    if (!u) throw StrictJsonError("UUID parsing failed: " + why);
    return *u;
}

struct FieldsOf {
    const char* variant;
    std::span<const FieldSpec> fields;
};

// Reads the fields of one operation from the kept members (object) or elements (array).
template <typename Op, size_t N>
Op read_op(const JsonValue& body, const char* variant, const FieldSpec (&fields)[N],
           const std::function<void(Op&, size_t, const JsonValue&)>& set) {
    // Value-initialised so that members the sender left out keep the defaults declared in the
    // struct, such as false for answer_generation.
    Op op{};
    // The variant name becomes part of the record name given to read_struct_value for its
    // messages. The callback is bound to the local op, so each field handler only has to deal with
    // its index and value.
    read_struct_value(body, std::string("variant HolderRequest::") + variant, fields,
                      [&](size_t f, const JsonValue& v) { set(op, f, v); });
    return op;
}

// For operations without fields. An array may hold nothing after the op text, so ["ping"] is read
// and ["ping",1] is refused with a count of one surplus element against zero expected. An object
// is taken whatever other members it has, since they are not looked at.
template <typename Op>
Op read_unit(const JsonValue& body) {
    if (body.type == JsonType::array && !body.array.empty())
        throw StrictJsonError(surplus_elements_message(body.array.size(), 0));
    return Op{};
}

// Turns the operation index into a typed request. The case numbers are positions in kHolderOpNames
// and must also match the variant's order, since op_name uses the same index on the way back. A
// new operation therefore touches the variant, the name list, this switch and the fields overloads
// together.
HolderRequest read_fields(size_t index, const JsonValue& body) {
    switch (index) {
        case 0:
            return read_unit<Ping>(body);
        case 1:
            return read_unit<Inspect>(body);
        case 2:
            return read_unit<InspectInput>(body);
        case 3: {
            // The table is static because it is constant data; its row order gives the index
            // handed to the setter. Render has a single field, so its setter ignores the index.
            static constexpr FieldSpec f[] = {{"after", Presence::optional}};
            return read_op<Render>(body, "Render", f, [](Render& o, size_t, const JsonValue& v) {
                // An explicit null means the same as a missing member: no cursor. Without this
                // test read_cursor would refuse null as a wrong type.
                if (!v.is_null()) o.after = read_cursor(v);
            });
        }
        case 4: {
            static constexpr FieldSpec f[] = {{"bytes", Presence::required},
                                              {"foreground_pgid", Presence::required},
                                              {"input_generation", Presence::required},
                                              {"terminal_modes", Presence::required},
                                              {"answer_generation", Presence::defaulted}};
            // Op is named explicitly and the table size is deduced from f; that lets the lambda
            // convert to the std::function parameter. The lambda captures nothing and writes only
            // to the operation it is given.
            return read_op<InteractiveWrite>(body, "InteractiveWrite", f,
                                             [](InteractiveWrite& o, size_t i, const JsonValue& v) {
                                                 if (i == 0)
                                                     o.bytes = read_bytes(v);
                                                 else if (i == 1)
                                                     o.foreground_pgid = value_as_i32(v);
                                                 else if (i == 2)
                                                     o.input_generation = value_as_u64(v);
                                                 else if (i == 3)
                                                     o.terminal_modes = read_modes(v);
                                                 else
                                                     o.answer_generation = value_as_bool(v);
                                             });
        }
        case 5: {
            static constexpr FieldSpec f[] = {{"bytes", Presence::required},
                                              {"submit_prompt", Presence::defaulted},
                                              {"expected_screen_epoch", Presence::defaulted},
                                              {"answer_generation", Presence::defaulted}};
            // The branches are not in index order: 3 is tested before 2, so the last branch is
            // left for expected_screen_epoch alone. Null there means no expectation, while null
            // for submit_prompt or answer_generation still goes to value_as_bool. As an array,
            // ["write",[97],true,null,true] sends one byte, submits, sets no epoch and asks for
            // the generation.
            return read_op<Write>(body, "Write", f, [](Write& o, size_t i, const JsonValue& v) {
                if (i == 0)
                    o.bytes = read_bytes(v);
                else if (i == 1)
                    o.submit_prompt = value_as_bool(v);
                else if (i == 3)
                    o.answer_generation = value_as_bool(v);
                else if (!v.is_null())
                    o.expected_screen_epoch = value_as_u64(v);
            });
        }
        case 6: {
            static constexpr FieldSpec f[] = {{"session_id", Presence::required},
                                              {"started_at", Presence::required},
                                              {"input_generation", Presence::required},
                                              {"expected_screen_epoch", Presence::required},
                                              {"text", Presence::required}};
            // All five fields are required, so the sender always states which session, start time,
            // input generation and screen epoch the text is meant for. This reader only carries
            // them over; it compares none of them.
            return read_op<FleetPrompt>(body, "FleetPrompt", f,
                                        [](FleetPrompt& o, size_t i, const JsonValue& v) {
                                            if (i == 0)
                                                o.session_id = value_as_string(v);
                                            else if (i == 1)
                                                o.started_at = value_as_u64(v);
                                            else if (i == 2)
                                                o.input_generation = value_as_u64(v);
                                            else if (i == 3)
                                                o.expected_screen_epoch = value_as_u64(v);
                                            else
                                                o.text = value_as_string(v);
                                        });
        }
        case 7: {
            static constexpr FieldSpec f[] = {{"key", Presence::required},
                                              {"foreground_pgid", Presence::required},
                                              {"expected_screen_epoch", Presence::required}};
            // The key is a single byte given as a number, unlike the bytes list of the write
            // operations, so an array is not accepted in its place.
            return read_op<ConfirmStartupTrust>(
                body, "ConfirmStartupTrust", f,
                [](ConfirmStartupTrust& o, size_t i, const JsonValue& v) {
                    if (i == 0)
                        o.key = value_as_u8(v);
                    else if (i == 1)
                        o.foreground_pgid = value_as_i32(v);
                    else
                        o.expected_screen_epoch = value_as_u64(v);
                });
        }
        case 8: {
            static constexpr FieldSpec f[] = {{"bytes", Presence::required},
                                              {"expected_screen_epoch", Presence::required}};
            return read_op<NavigateLimit>(body, "NavigateLimit", f,
                                          [](NavigateLimit& o, size_t i, const JsonValue& v) {
                                              if (i == 0)
                                                  o.bytes = read_bytes(v);
                                              else
                                                  o.expected_screen_epoch = value_as_u64(v);
                                          });
        }
        case 9: {
            static constexpr FieldSpec f[] = {{"cols", Presence::required},
                                              {"rows", Presence::required}};
            // With ["resize",80,24] the op text is removed before this point, so index 0 is 80 for
            // cols and index 1 is 24 for rows. No lower bound is applied here: a size of 0 passes
            // through to the code that handles the request.
            return read_op<Resize>(body, "Resize", f, [](Resize& o, size_t i, const JsonValue& v) {
                if (i == 0)
                    o.cols = value_as_u16(v);
                else
                    o.rows = value_as_u16(v);
            });
        }
        case 10:
            return read_unit<Stop>(body);
        case 11:
            return read_unit<ShutdownHolder>(body);
        case 12: {
            static constexpr FieldSpec f[] = {{"thread", Presence::required},
                                              {"event", Presence::required},
                                              {"refused_at_ms", Presence::required},
                                              {"expected_screen_epoch", Presence::required},
                                              {"expected_input_generation", Presence::required}};
            // The thread is the one field with its own parser, so a malformed UUID is refused here
            // and the resulting request always holds a parsed Uuid.
            return read_op<ContinueRefusal>(body, "ContinueRefusal", f,
                                            [](ContinueRefusal& o, size_t i, const JsonValue& v) {
                                                if (i == 0)
                                                    o.thread = read_thread(v);
                                                else if (i == 1)
                                                    o.event = value_as_string(v);
                                                else if (i == 2)
                                                    o.refused_at_ms = value_as_u64(v);
                                                else if (i == 3)
                                                    o.expected_screen_epoch = value_as_u64(v);
                                                else
                                                    o.expected_input_generation = value_as_u64(v);
                                            });
        }
        case 13: {
            static constexpr FieldSpec f[] = {{"refused_at_ms", Presence::required},
                                              {"expected_screen_epoch", Presence::required},
                                              {"expected_input_generation", Presence::required}};
            // The same three closing fields as ContinueRefusal, but starting at index 0, so the
            // setters of the two operations cannot be swapped.
            return read_op<ReleaseImportedRefusal>(
                body, "ReleaseImportedRefusal", f,
                [](ReleaseImportedRefusal& o, size_t i, const JsonValue& v) {
                    if (i == 0)
                        o.refused_at_ms = value_as_u64(v);
                    else if (i == 1)
                        o.expected_screen_epoch = value_as_u64(v);
                    else
                        o.expected_input_generation = value_as_u64(v);
                });
        }
        // Case 14 is absent because shutdown_limited is handled by the default branch below. This
        // one has to stay explicit, or a wait would be read with the fields of a shutdown.
        case 15: {
            static constexpr FieldSpec f[] = {{"after_offset", Presence::defaulted},
                                              {"after_epoch", Presence::defaulted},
                                              {"timeout_ms", Presence::required},
                                              {"render_after", Presence::defaulted},
                                              {"with_state", Presence::defaulted},
                                              {"after_foreground_pgid", Presence::defaulted},
                                              {"settle_ms", Presence::defaulted},
                                              {"repeat", Presence::defaulted}};
            return read_op<WaitChange>(body, "WaitChange", f,
                                       [](WaitChange& o, size_t i, const JsonValue& v) {
                                           // timeout_ms is handled before the null test because it
                                           // is required: its null goes to value_as_u64 instead of
                                           // quietly becoming 0. For every other field null
                                           // returns at once and leaves the default, so
                                           // {"op":"wait_change","timeout_ms":500,"with_state":null}
                                           // waits with with_state false.
                                           if (i == 2)
                                               o.timeout_ms = value_as_u64(v);
                                           else if (v.is_null())
                                               return;
                                           else if (i == 0)
                                               o.after_offset = value_as_u64(v);
                                           else if (i == 1)
                                               o.after_epoch = value_as_u64(v);
                                           else if (i == 3)
                                               o.render_after = read_cursor(v);
                                           else if (i == 4)
                                               o.with_state = value_as_bool(v);
                                           else if (i == 5)
                                               o.after_foreground_pgid = value_as_i32(v);
                                           else if (i == 6)
                                               o.settle_ms = value_as_u64(v);
                                           else
                                               o.repeat = value_as_bool(v);
                                       });
        }
        // Reached for index 14, shutdown_limited. An index beyond the known operations would land
        // here too, so a name added to kHolderOpNames needs its own case first.
        default: {
            static constexpr FieldSpec f[] = {{"expected_screen_epoch", Presence::required},
                                              {"expected_input_generation", Presence::required},
                                              {"verified_idle_refusal", Presence::required}};
            return read_op<ShutdownLimited>(body, "ShutdownLimited", f,
                                            [](ShutdownLimited& o, size_t i, const JsonValue& v) {
                                                if (i == 0)
                                                    o.expected_screen_epoch = value_as_u64(v);
                                                else if (i == 1)
                                                    o.expected_input_generation = value_as_u64(v);
                                                else
                                                    o.verified_idle_refusal = value_as_bool(v);
                                            });
        }
    }
}

// The op tag: a string naming one of the operations.
size_t op_index(const JsonValue& tag, const std::function<void(std::string)>& fail) {
    // Relies on fail throwing, as the function passed in by parse_holder_request does. If it
    // returned, a tag of another type would go on to be compared as a string, and an unknown name
    // would end as index 0, which is ping.
    if (tag.type != JsonType::string)
        fail(invalid_type_message(describe_value(tag), "variant identifier"));
    // The comparison is exact, including case, so "Ping" is not an operation. The position found
    // is what read_fields switches on.
    for (size_t i = 0; i < kHolderOpNames.size(); ++i)
        if (tag.string == kHolderOpNames[i]) return i;
    std::vector<std::string_view> names(kHolderOpNames.begin(), kHolderOpNames.end());
    fail(unknown_variant_message(tag.string, names));
    return 0;
}

}  // namespace

// Works in two stages: the line is first parsed completely into a value, then the op tag picks the
// operation and its fields are read from that value. This allows op to stand anywhere in an
// object, even after the fields. In an array it must be the first element.
HolderRequestResult parse_holder_request(std::string_view line) {
    HolderRequestResult result;
    try {
        JsonReader reader(line);
        JsonValue value = reader.read_value();
        const size_t end = reader.offset();
        reader.finish();
        // Faults of the scan carry the position where the reader stopped: after the value.
        auto fail_scan = [&](std::string message) {
            throw StrictJsonError(std::move(message), 1, end);
        };
        size_t index = 0;
        JsonValue body;
        if (value.type == JsonType::object) {
            const JsonValue* tag = nullptr;
            // The loop does not stop at the first op, because a second one must be refused as a
            // duplicate. The tag is resolved as soon as it is met, so an unknown first op is
            // reported before a later duplicate is noticed.
            for (const auto& m : value.object) {
                if (m.name != "op") continue;
                if (tag) fail_scan(duplicate_field_message("op"));
                tag = &m.value;
                index = op_index(*tag, fail_scan);
            }
            if (!tag) fail_scan(missing_field_message("op"));
            // The whole object moves on, its op member included. The tag pointer refers into value
            // and must not be used from here on.
            body = std::move(value);
        } else if (value.type == JsonType::array) {
            // Guards the front() and begin() + 1 below, which need at least one element.
            if (value.array.empty()) fail_scan(missing_field_message("op"));
            index = op_index(value.array.front(), fail_scan);
            body.type = JsonType::array;
            // Drops the op text so that element 0 of the body is field 0 of the operation,
            // matching the tables in read_fields. ["stop"] leaves an empty body, which read_unit
            // accepts.
            body.array.assign(std::make_move_iterator(value.array.begin() + 1),
                              std::make_move_iterator(value.array.end()));
        } else {
            fail_scan(invalid_type_message(describe_value(value),
                                           "internally tagged enum HolderRequest"));
        }
        // Errors raised from here on are built by this file's helpers without a line and column,
        // unlike those from fail_scan.
        result.request = read_fields(index, body);
    } catch (const StrictJsonError& e) {
        // The exception ends here as text, so callers test request rather than catch
        // StrictJsonError. Exceptions of other types still pass through.
        result.error = e.what();
        result.request.reset();
    }
    return result;
}

}  // namespace quor_protocol
