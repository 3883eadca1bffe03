// The sixteen nodes of the plug-in, in registration order, by name: the one list of them, which
// the registration (frame/node_list.h) and the table of inputs (frame/input_ports.h) expand.
// Shared with the host, so it includes nothing.
#pragma once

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
