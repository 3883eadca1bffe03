// The one place where the plug-in includes the host SDK. Building against
// another SDK means changing this header (and QUILLO_SDK_DIR) only.
#pragma once

#include "xsi/xsi_sdk.h"

// Marks a function the host resolves by name: C linkage, exported, undecorated.
#if defined(_WIN32)
#define QUILLO_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILLO_EXPORT extern "C" __attribute__((visibility("default")))
#endif
