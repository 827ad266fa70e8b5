#pragma once
// Whose process holds the far end of a loopback connection, for the shell's loopback servers
// and the development run's relay.

#include <gio/gio.h>

#include "platform/result.h"

namespace shell {

// Succeeds when the socket at the other end of `connection` (accepted by us, or made by us)
// belongs to this process's own user; otherwise the reason. An end whose address is unknown,
// or a peer already gone, is not ours.
platform::Result<void> connection_peer_is_own_user(GSocketConnection* connection);
// The same for a connection whose two addresses are already at hand (either may be null).
platform::Result<void> peer_is_own_user(GSocketAddress* local, GSocketAddress* remote);

}  // namespace shell
