// What the front-ends that ask for the token (control protocol, web panel)
// share beside their context: the connections against the limit, and the
// wrong tokens by address.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_CLIENT_GUARDS_H
#define JVC_PTZHOST_SERVE_FRONTENDS_CLIENT_GUARDS_H

#include "auth_failures.h"
#include "connection_gate.h"

namespace jvc::ptzhost::serve {

struct ClientGuards {
    ConnectionGate &gate;
    AuthFailures &failures;
};

}  // namespace jvc::ptzhost::serve

#endif
