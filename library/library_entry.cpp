// Operating-system library entry of the plug-in.
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Returns success for every reason and does nothing else.
BOOL APIENTRY DllMain(HMODULE, DWORD, LPVOID) {
  return TRUE;
}
#endif
