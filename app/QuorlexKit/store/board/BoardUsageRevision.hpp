// Every usage reply read gets a new revision, so two reads of the same JSON are told apart and
// the views built from the first are built again.
#pragma once

#include <cstdint>

namespace quorlex::store {

std::uint64_t nextUsageRevision();

}  // namespace quorlex::store
