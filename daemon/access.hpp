// Who may reach what through the endpoint. The control socket is the owner and reaches
// everything; an "admin" token likewise. A "stream_steer" token watches and steers sessions,
// a paired router's token calls the fleet; neither types into a shell session, since a shell
// runs whatever it is given.
#pragma once

#include <memory>
#include <string_view>

#include "daemon/rpc.hpp"
#include "model/FleetRecords.hpp"

namespace quord {

class Supervisor;
struct Session;

// Whether a "stream_steer" token may call `method` at all.
bool streamSteerMay(std::string_view method);

// The session of this computer a fleet target reaches: peer id exactly "local", the same
// session id and start. None when there is no such session (or another run of it).
std::shared_ptr<Session> localFleetSession(Supervisor& d, const quorlex::NativeFleetTarget& t);

// Throws "insufficient_scope" when `s` is a shell; `caller` opens the refusal ("a
// stream_steer token", "a fleet message").
void refuseShell(const Session& s, std::string_view caller, std::string_view method);

// Throws "insufficient_scope" when `method` would put input into a shell session of this
// computer, the session resolved as the method itself resolves it. A request that reaches no
// session of this computer passes: the method answers it. One that reaches an agent is pinned
// to the run checked (its start time set in `params`), so the method reaches that run or none;
// true when `params` changed.
bool refuseShellInput(Supervisor& d, std::string_view caller, std::string_view method,
                      Json& params);

// Whom a reply is for: the owner (the control socket, an admin token), who is given the
// program's output exactly as written, or a caller of narrower rights (a "stream_steer"
// token), who is given it with its secrets redacted.
enum class Reach { owner, narrowed };

// For a narrowed caller: a terminal frame is asked for whole, never as a continuation of an
// earlier one, so that a secret cannot be split between two replies and escape redaction.
void narrowRequest(std::string_view method, Json& params);

// For a narrowed caller: the terminal tail and the state after it with their secrets redacted. A tail so changed is no
// copy of the program's bytes: its cursor says so and its grid marks (byte offsets into the
// unredacted bytes) are dropped, so a view paints it from the screen's lines.
void narrowReply(std::string_view method, OrderedJson& result);

}  // namespace quord
