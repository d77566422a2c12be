// The holder's launch file: strict reader and writer.
#include "protocol/holder_launch_file.hpp"

namespace quor_protocol {

namespace {

// A field's position in this table is the index that the switch in parse_launch_file receives, so
// the two must change together. It is also the element order of the array form: inserting a name
// in the middle renumbers the later cases and shifts what an array means.
constexpr FieldSpec kLaunchFields[] = {
    {"session_id", Presence::required},
    {"paired_session_id", Presence::defaulted},
    {"headless", Presence::defaulted},
    {"title", Presence::required},
    {"project", Presence::optional},
    {"workspace", Presence::optional},
    {"cwd", Presence::required},
    {"kind", Presence::required},
    {"provider", Presence::optional},
    {"model", Presence::optional},
    {"effort", Presence::optional},
    {"profile_id", Presence::optional},
    {"argv", Presence::required},
    {"env", Presence::optional},
    {"legacy_work_profile", Presence::optional},
    {"holders_dir", Presence::required},
    {"socket_path", Presence::required},
    {"metadata_path", Presence::required},
    {"cols", Presence::defaulted},
    {"rows", Presence::defaulted},
};

// Maps JSON null to an empty optional, so null and a missing member end the same for the caller.
// Any other value goes to read_string, and an empty string stays a present value.
std::optional<std::string> opt_string(JsonReader& r) {
    if (r.consume_null()) return std::nullopt;
    return r.read_string();
}

}  // namespace

// Fills a local record field by field through the callback and hands it over only after the whole
// text has been read, so a refusal halfway never exposes a partly filled launch. Just
// StrictJsonError becomes an error text; other exceptions, such as one from profile_reader, reach
// the caller.
LaunchFileResult parse_launch_file(std::string_view text,
                                   const ProfileRecordReader& profile_reader) {
    LaunchFileResult result;
    HolderLaunchFile launch;
    try {
        JsonReader reader(text);
        // Text with nothing to read is refused here with its own message, before read_struct can
        // describe the problem in other words.
        if (reader.peek() == -1) reader.fail("EOF while parsing a value");
        // The refusal texts name the record as its readers always have.
        reader.read_struct("HolderLaunchSpec", kLaunchFields, [&](size_t field, JsonReader& r) {
            switch (field) {
                case 0:
                    launch.session_id = r.read_string();
                    break;
                case 1:
                    launch.paired_session_id = opt_string(r);
                    break;
                case 2:
                    launch.headless = r.read_bool();
                    break;
                case 3:
                    launch.title = r.read_string();
                    break;
                case 4:
                    launch.project = opt_string(r);
                    break;
                case 5:
                    launch.workspace = opt_string(r);
                    break;
                case 6:
                    launch.cwd = r.read_string();
                    break;
                case 7:
                    // read_variant gives a position in the wire name list, which is cast straight
                    // to the enum. The names must therefore stand in the order of the enumerators'
                    // values, counted from zero.
                    launch.kind =
                        static_cast<SessionKind>(r.read_variant(WireNames<SessionKind>::names));
                    break;
                case 8:
                    launch.provider = opt_string(r);
                    break;
                case 9:
                    launch.model = opt_string(r);
                    break;
                case 10:
                    if (r.consume_null())
                        launch.effort.reset();
                    else
                        launch.effort =
                            static_cast<EffortLevel>(r.read_variant(WireNames<EffortLevel>::names));
                    break;
                case 11:
                    launch.profile_id = opt_string(r);
                    break;
                case 12:
                    // The list is emptied before elements are appended, so the result holds just
                    // the sequence being read.
                    launch.argv.clear();
                    r.read_seq("a sequence",
                               [&](JsonReader& e) { launch.argv.push_back(e.read_string()); });
                    break;
                case 13:
                    launch.env.clear();
                    r.read_map("a map", [&](const std::string& name, JsonReader& e) {
                        // Assignment by name means that if the same name is passed twice, the
                        // later value replaces the earlier one.
                        launch.env[name] = e.read_string();
                    });
                    break;
                case 14: {
                    if (r.consume_null()) {
                        launch.legacy_work_profile.reset();
                        break;
                    }
                    // Null is already consumed at this point. Peeking leaves the value unread, so
                    // a number or string is refused with the struct message and profile_reader
                    // starts exactly at the opening brace or bracket.
                    int c = r.peek();
                    if (c != '{' && c != '[') r.fail_invalid_type("struct StoredProfileEntry");
                    if (profile_reader)
                        launch.legacy_work_profile = profile_reader(r);
                    else
                        launch.legacy_work_profile =
                            json_from_tree<nlohmann::ordered_json>(r.read_value());
                    break;
                }
                case 15:
                    launch.holders_dir = r.read_string();
                    break;
                case 16:
                    launch.socket_path = r.read_string();
                    break;
                case 17:
                    launch.metadata_path = r.read_string();
                    break;
                case 18:
                    launch.cols = r.read_u16();
                    break;
                // Index 19, the last table entry, lands here. A field added after rows needs its
                // own case, or its value would be read into rows.
                default:
                    launch.rows = r.read_u16();
                    break;
            }
        });
        // Checks what follows the record before the result is set, so a launch followed by further
        // content is refused.
        reader.finish();
    } catch (const StrictJsonError& e) {
        result.error = e.what();
        return result;
    }
    result.launch = std::move(launch);
    return result;
}

// Keys keep their insertion order in ordered_json, and they are inserted in the order of
// kLaunchFields.
nlohmann::ordered_json to_json(const HolderLaunchFile& s) {
    auto opt = [](const std::optional<std::string>& v) -> nlohmann::ordered_json {
        if (v) return *v;
        return nullptr;
    };
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["session_id"] = s.session_id;
    j["paired_session_id"] = opt(s.paired_session_id);
    j["headless"] = s.headless;
    j["title"] = s.title;
    j["project"] = opt(s.project);
    j["workspace"] = opt(s.workspace);
    j["cwd"] = s.cwd;
    j["kind"] = std::string(wire_name(s.kind));
    j["provider"] = opt(s.provider);
    j["model"] = opt(s.model);
    if (s.effort)
        j["effort"] = std::string(wire_name(*s.effort));
    else
        j["effort"] = nullptr;
    j["profile_id"] = opt(s.profile_id);
    j["argv"] = s.argv;
    // Made an explicit object so that an empty env is written as {}; a default-constructed JSON
    // value would be null, which the reader's read_map call is not prepared for by a null check.
    nlohmann::ordered_json env = nlohmann::ordered_json::object();
    for (const auto& [k, v] : s.env) env[k] = v;
    j["env"] = env;
    j["legacy_work_profile"] =
        s.legacy_work_profile ? *s.legacy_work_profile : nlohmann::ordered_json();
    j["holders_dir"] = s.holders_dir;
    j["socket_path"] = s.socket_path;
    j["metadata_path"] = s.metadata_path;
    j["cols"] = s.cols;
    j["rows"] = s.rows;
    return j;
}

}  // namespace quor_protocol
