// OpenGL for the viewport shapes: the system headers, the seven buffer and vertex-array entry
// points fetched at run time, and the extension test.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h defines these as empty macros; the camera has fields of these names.
#undef near
#undef far
#endif
#include <GL/gl.h>
#include <GL/glext.h>

namespace quillo {

// The ARB vertex buffer and vertex array object entry points. Null at load; set only by
// fetchGLEntryPoints (QuilloGLDrawer_Init, when the driver lists both extensions) and never
// cleared by the display code. QLGLLine::Draw draws through buffers only while all seven are set.
extern PFNGLGENVERTEXARRAYSPROC glGenVertexArrays;
extern PFNGLBINDVERTEXARRAYPROC glBindVertexArray;
extern PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays;
extern PFNGLGENBUFFERSPROC glGenBuffers;
extern PFNGLBINDBUFFERPROC glBindBuffer;
extern PFNGLBUFFERDATAPROC glBufferData;
extern PFNGLDELETEBUFFERSPROC glDeleteBuffers;

// True when `name` is one whole, blank-separated entry of the current context's extension
// string (glGetString(GL_EXTENSIONS), or the string set by setGLExtensionsForTesting). A name
// that is only the beginning of a listed extension does not match. False without a string.
// Precondition: a context is current unless a test string is set.
bool HasGLExtension(const char* name);
// The same test against `extensions` (null: false). No OpenGL call.
bool HasGLExtension(const char* name, const char* extensions);

// Address of an OpenGL entry point of the current context, or null: wglGetProcAddress on
// Windows (which answers some failures with 1, 2, 3 or -1; those give null), the GLX lookup
// of the system library elsewhere (its entries dispatch to whatever context is current,
// also one made through EGL).
void* lookupGLEntryPoint(const char* name);

// Fetches the seven entry points above with lookupGLEntryPoint, in declaration order.
void fetchGLEntryPoints();
// True when all seven entry points are set.
bool glEntryPointsSet();

// Test hooks. A non-null `extensions` replaces the driver's string for HasGLExtension until
// it is called again with null; the text is copied.
void setGLExtensionsForTesting(const char* extensions);
// Sets the seven entry points back to null, as at load.
void clearGLEntryPointsForTesting();

}  // namespace quillo
