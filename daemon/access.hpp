// Who may reach what through the endpoint. The control socket is the owner and reaches
// everything; an "admin" token likewise. A "stream_steer" token watches and steers sessions,
// a paired router's token calls the fleet; neither types into a shell session, since a shell
// runs whatever it is given.
#pragma once

#include <string_view>

#include "daemon/rpc.hpp"

namespace quord {

class Supervisor;

// Whether a "stream_steer" token may call `method` at all.
bool streamSteerMay(std::string_view method);

// Throws "insufficient_scope" when `method` would put input into a shell session of this
// computer. `caller` opens the refusal ("a stream_steer token", "a paired router"). A request
// that names no session of this computer passes: the method answers it.
void refuseShellInput(Supervisor& d, std::string_view caller, std::string_view method,
                      const Json& params);

}  // namespace quord
