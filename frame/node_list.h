// The registration functions of the sixteen nodes (frame/node_names.h), which XSILoadPlugin
// runs in registration order.
#pragma once

#include "frame/node_names.h"
#include "frame/sdk.h"

namespace quillo {

// registerQuilloGetData(reg), ...: declares the node to the host (registerNode).
#define QUILLO_DECLARE_REGISTRATION(Node) XSI::CStatus register##Node(XSI::PluginRegistrar& reg);
QUILLO_NODES(QUILLO_DECLARE_REGISTRATION)
#undef QUILLO_DECLARE_REGISTRATION

}  // namespace quillo
