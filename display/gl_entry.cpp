// The fetched OpenGL entry points and the extension test.
#include "display/gl_entry.h"

#include <cstdint>
#include <cstring>
#include <string>

#if !defined(_WIN32)
// From the system's GLX library (declared here so that no X11 header is needed).
extern "C" void (*glXGetProcAddressARB(const GLubyte* name))();
#endif

namespace quillo {

// Decides whether the driver offers the buffer calls and holds their addresses in process-wide
// pointers. An extension query walks the driver's string or the test string, and a fetch fills the
// pointers one lookup at a time. The query has to come first, because a non-null address alone
// does not prove that the driver supports a call. Drawing code then asks glEntryPointsSet before
// it uses the pointers.
PFNGLGENVERTEXARRAYSPROC glGenVertexArrays = nullptr;
PFNGLBINDVERTEXARRAYPROC glBindVertexArray = nullptr;
PFNGLDELETEVERTEXARRAYSPROC glDeleteVertexArrays = nullptr;
PFNGLGENBUFFERSPROC glGenBuffers = nullptr;
PFNGLBINDBUFFERPROC glBindBuffer = nullptr;
PFNGLBUFFERDATAPROC glBufferData = nullptr;
PFNGLDELETEBUFFERSPROC glDeleteBuffers = nullptr;

namespace {
// Kept apart from the text, so that a test list without entries still replaces the driver's
// string.
bool testStringSet = false;
std::string testString;

template <class Fn>
void fetch(Fn& entry, const char* name) {
  entry = reinterpret_cast<Fn>(lookupGLEntryPoint(name));
}
}  // namespace

bool HasGLExtension(const char* name, const char* extensions) {
  if (!name || !extensions) return false;
  const size_t length = std::strlen(name);
  const char* run = extensions;
  while (*run) {
    const char* end = std::strchr(run, ' ');
    if (!end) end = run + std::strlen(run);
    // Lengths are compared first, so GL_ARB_vertex (13 characters) does not match the entry
    // GL_ARB_vertex_buffer_object (27).
    if (static_cast<size_t>(end - run) == length && std::strncmp(run, name, length) == 0)
      return true;
    // Steps over the blank, or stays on the terminator so that the loop ends inside the string.
    run = *end ? end + 1 : end;
  }
  return false;
}

bool HasGLExtension(const char* name) {
  if (testStringSet) return HasGLExtension(name, testString.c_str());
  // glGetString gives null on failure, which the two-argument test turns into false.
  return HasGLExtension(name, reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
}

void* lookupGLEntryPoint(const char* name) {
#if defined(_WIN32)
  PROC p = wglGetProcAddress(name);
  const intptr_t code = reinterpret_cast<intptr_t>(p);
  if (code == 0 || code == 1 || code == 2 || code == 3 || code == -1) return nullptr;
  return reinterpret_cast<void*>(p);
#else
  return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
#endif
}

void fetchGLEntryPoints() {
  fetch(glGenVertexArrays, "glGenVertexArrays");
  fetch(glBindVertexArray, "glBindVertexArray");
  fetch(glDeleteVertexArrays, "glDeleteVertexArrays");
  fetch(glGenBuffers, "glGenBuffers");
  fetch(glBindBuffer, "glBindBuffer");
  fetch(glBufferData, "glBufferData");
  fetch(glDeleteBuffers, "glDeleteBuffers");
}

bool glEntryPointsSet() {
  // One failed lookup is enough to send line drawing to immediate mode.
  return glGenVertexArrays && glBindVertexArray && glDeleteVertexArrays && glGenBuffers &&
         glBindBuffer && glBufferData && glDeleteBuffers;
}

void setGLExtensionsForTesting(const char* extensions) {
  testStringSet = extensions != nullptr;
  testString = extensions ? extensions : "";
}

void clearGLEntryPointsForTesting() {
  glGenVertexArrays = nullptr;
  glBindVertexArray = nullptr;
  glDeleteVertexArrays = nullptr;
  glGenBuffers = nullptr;
  glBindBuffer = nullptr;
  glBufferData = nullptr;
  glDeleteBuffers = nullptr;
}

}  // namespace quillo
