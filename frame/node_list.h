// The sixteen nodes of the plug-in, in registration order: the one list that declares their
// registration functions and that XSILoadPlugin runs.
#pragma once

#include "frame/sdk.h"

// QUILLO_NODES(X) expands X(Node) for every node, in registration order. Each node's file
// defines its registration function with QUILLO_REGISTER_NODE (frame/registration.h).
#define QUILLO_NODES(X) \
  X(QuilloGetData)      \
  X(QuilloBVH)          \
  X(QuilloBoundary)     \
  X(QuilloCrease)       \
  X(QuilloCluster)      \
  X(QuilloSilhouette)   \
  X(QuilloIntersection) \
  X(QuilloMesher)       \
  X(QuilloLineGet)      \
  X(QuilloLineSet)      \
  X(QuilloLineModify)   \
  X(QuilloLineMerge)    \
  X(QuilloLighter)      \
  X(QuilloStrands)      \
  X(QuilloPoints)       \
  X(QuilloHairs)

namespace quillo {

// registerQuilloGetData(reg), ...: declares the node to the host (registerNode).
#define QUILLO_DECLARE_REGISTRATION(Node) XSI::CStatus register##Node(XSI::PluginRegistrar& reg);
QUILLO_NODES(QUILLO_DECLARE_REGISTRATION)
#undef QUILLO_DECLARE_REGISTRATION

}  // namespace quillo
