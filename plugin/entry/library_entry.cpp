// Operating-system library entry of the plug-in.
#if defined(_WIN32)
#include <windows.h>

// Returns success for every reason and does nothing else.
BOOL APIENTRY DllMain(HMODULE, DWORD, LPVOID) { return TRUE; }
#endif
