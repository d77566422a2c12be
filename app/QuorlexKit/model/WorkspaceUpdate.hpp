// The long-poll reply of `state.snapshot`: a cursor and either a complete workspace snapshot or
// a change set against a base cursor; a reply without a cursor is a plain snapshot. Plain
// data with its reader and writer; merging it into a held workspace is the client's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/JsonFields.hpp"
#include "model/StateSnapshot.hpp"
#include "model/Uuid.hpp"

namespace quorlex {

struct WorkspaceUpdate {
    // A partial snapshot: an absent field is unchanged. Device slots never change here.
    struct Changes {
        // One session replaced in place, by its position in the held list.
        struct Row {
            std::int64_t index = 0;
            SessionSnapshot session;

            static Row fromJson(const Json& value);
            OrderedJson toJson() const;
            template <class Writer>
            void writeMembers(Writer& out) const;
            bool operator==(const Row&) const = default;
        };

        std::optional<std::string> daemonVersion{};
        std::optional<std::vector<SessionSnapshot>> sessions{};
        std::optional<std::vector<Row>> rows{};
        std::optional<std::vector<ProfileSummary>> profiles{};
        std::optional<std::vector<DeviceSummary>> devices{};
        std::optional<std::vector<DaemonNotification>> notifications{};
        std::optional<BoardSnapshot> board{};
        std::optional<RoutingPolicyView> policy{};
        // As the snapshot's: how many the reply listed when more than were read.
        std::optional<std::int64_t> listedSessions{};
        std::optional<std::int64_t> listedNotifications{};

        // Changes nothing: every field absent, `rows` absent or empty.
        bool isEmpty() const;

        static Changes fromJson(const Json& value);
        OrderedJson toJson() const;
        template <class Writer>
        void writeMembers(Writer& out) const;
        bool operator==(const Changes&) const = default;
    };

    std::optional<Uuid> cursor{};
    std::optional<StateSnapshot> full{};
    std::optional<Uuid> base{};
    std::optional<Changes> changes{};

    // Without a cursor the whole object is read as a snapshot into `full`.
    static WorkspaceUpdate fromJson(const Json& value);
    // The result of a reply text to `method`, as decodeReply reads it from the parsed tree,
    // with each session's members read apart and its terminal's texts moved from the text.
    static WorkspaceUpdate fromReplyText(std::string_view method, std::string_view text);
    // Without a cursor writes `full` bare, the plain form; such an update must carry `full`
    // (std::invalid_argument otherwise, rather than a reply the app would refuse).
    OrderedJson toJson() const;
    // The same as toJson's compact dump, written straight as text.
    std::string toJsonText() const;
    // The members of an update with a cursor, in their written order.
    template <class Writer>
    void writeMembers(Writer& out) const;
    bool operator==(const WorkspaceUpdate&) const = default;
};

}  // namespace quorlex
