// Session objects of a reply read apart from its tree, found where the tree's readers look for
// them: while InUse lives, a session decoded from one of those places in the tree is read from
// its capture (its members in slots, its terminal's texts moved) instead of from the tree.
#pragma once

#include <deque>
#include <optional>
#include <unordered_map>

#include "model/JsonFields.hpp"

namespace quorlex {

struct SessionSnapshot;
struct CapturedSession;

class CapturedSessions {
  public:
    // Each capture at the object its steps lead to in `root`; of two at one place, the later.
    CapturedSessions(const Json& root, std::deque<CapturedSession>& captures);

    // This thread's decodes read the captured sessions while it lives.
    class InUse {
      public:
        explicit InUse(const CapturedSessions& captured);
        ~InUse();
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

      private:
        const CapturedSessions* outer_;
    };

    // The session at `value` when a capture in use stands there; read once.
    static std::optional<SessionSnapshot> read(const Json& value);

  private:
    std::unordered_map<const Json*, CapturedSession*> at_;
};

}  // namespace quorlex
