// Shared life cycle of the nodes that produce drawable lines.
#pragma once

#include "frame/sdk.h"

namespace quillo {

// Creates an empty line set with a registered QLGLLine shape and stores the
// set as the node's user data.
XSI::CStatus lineNodeInit(XSI::CRef& ref);
// Removes the set's shape (when it has one), destroys the set and stores a
// null pointer as user data. Does nothing when the user data is empty.
XSI::CStatus lineNodeTerm(XSI::CRef& ref);

}  // namespace quillo
