// Reading and writing a project continuation (times are plain integers here).
#include "model/ProjectContinuation.hpp"

namespace quorlex {

// Converts a project continuation to JSON and back, with one key per member and the same names on
// both sides. Every key is required except target_started_at, so a continuation can name its
// target before a start time is known. The phase is carried as free text and is not checked
// against a list.
ProjectContinuation ProjectContinuation::fromJson(const Json& value) {
    ObjectReader in(value);
    ProjectContinuation out;
    out.operation_id = in.required<std::string>("operation_id");
    out.source_id = in.required<std::string>("source_id");
    out.source_started_at = in.required<std::int64_t>("source_started_at");
    out.previous_id = in.required<std::string>("previous_id");
    out.previous_started_at = in.required<std::int64_t>("previous_started_at");
    out.target_id = in.required<std::string>("target_id");
    out.target_started_at = in.optional<std::int64_t>("target_started_at");
    out.device_id = in.required<std::string>("device_id");
    out.phase = in.required<std::string>("phase");
    return out;
}

// Puts the keys in member order; target_started_at goes through putOptional to match its optional
// read in fromJson.
OrderedJson ProjectContinuation::toJson() const {
    ObjectWriter out;
    out.put("operation_id", operation_id)
        .put("source_id", source_id)
        .put("source_started_at", source_started_at)
        .put("previous_id", previous_id)
        .put("previous_started_at", previous_started_at)
        .put("target_id", target_id)
        .putOptional("target_started_at", target_started_at)
        .put("device_id", device_id)
        .put("phase", phase);
    return out.take();
}

}  // namespace quorlex
