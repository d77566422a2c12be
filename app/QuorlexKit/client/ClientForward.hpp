// The daemon client's class, for headers that only hold it by pointer and so need not pull in
// its whole interface (views reach the daemon through the store, never the client's calls).
#pragma once

namespace quorlex::client {
class QuorRadozuClient;
}
