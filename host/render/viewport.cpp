// Offscreen viewports on EGL: Mesa's software device (or its surfaceless platform), a
// compatibility-profile context on a pbuffer, and the scene drawn in immediate mode.
//
// The plug-in calls OpenGL through the system's dispatching library (libOpenGL / libGLX of
// glvnd), which forwards every call to the context current on the thread, whichever window
// system interface made it current. An EGL context therefore receives the plug-in's calls
// without any symbol interposition.
#include "host/render/viewport.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qhost {
namespace {

// The size check in the constructor uses this limit, but its message spells out 4096 as text, so
// both must change together. At the limit one RGBA picture takes 4 * 4096 * 4096 = 67108864 bytes,
// and readPixels holds two buffers of that size at once.
constexpr int kMaxSize = 4096;

// eglGetError reports the thread's most recent EGL call and resets the code, so this has to run
// straight after the call that failed, before any clean-up through EGL.
std::string eglErrorText(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

// Finds a whole word in a space-separated list. A null list counts as empty, so the result of a
// failed string query can be passed in directly.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  // A hit counts only between spaces or the ends of the list, so a name that is merely the start
  // of a longer one is passed over. p[-1] is read only once p has moved beyond the start, and
  // stepping by n lands on the terminator at the furthest.
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// The software device of EGL_EXT_device_enumeration, so that pictures do not depend on a
// graphics card; else Mesa's surfaceless platform.
EGLDisplay openDisplay(std::string& error) {
  // With no display given, this asks for the client extensions, which exist before a display is
  // opened. EGL returns null where it has no such list, and both platform checks below then fail.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error = "EGL offers no platform displays (EGL_EXT_platform_base)";
    return EGL_NO_DISPLAY;
  }
  EGLDisplay display = EGL_NO_DISPLAY;
  if (hasExtension(client, "EGL_EXT_device_enumeration") &&
      hasExtension(client, "EGL_EXT_platform_device")) {
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    // Only the first 16 devices are looked at, and the search ends at the first software device
    // that yields a display.
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (queryDevices && queryDeviceString && queryDevices(16, devices, &count)) {
      for (EGLint i = 0; i < count && display == EGL_NO_DISPLAY; ++i)
        if (hasExtension(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software"))
          display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
  }
  // Also reached when devices can be listed but none of them is a software one.
  if (display == EGL_NO_DISPLAY && hasExtension(client, "EGL_MESA_platform_surfaceless"))
    display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    error = "EGL has neither a software device nor the surfaceless platform";
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    error = eglErrorText("eglInitialize");
    return EGL_NO_DISPLAY;
  }
  return display;
}

// One display for the process, opened on first use and kept: terminating it would take the
// contexts of every other viewport with it.
EGLDisplay sharedDisplay() {
  struct Shared {
    // Must stay declared before display: members are initialised in declaration order, and
    // openDisplay writes into this string while display is being initialised.
    std::string error;
    EGLDisplay display = openDisplay(error);
  };
  // Initialised once, on the first call. A failure is kept too: later calls do not try again but
  // throw with the same reason.
  static Shared shared;
  if (shared.display == EGL_NO_DISPLAY)
    throw std::runtime_error("no offscreen OpenGL context: " + shared.error);
  return shared.display;
}

// The inverse of the camera's transform in OpenGL's column-major order (eye = V · world):
// the rotation's rows become the view's rows, and the position moves to the origin.
void viewMatrix(const LookAt& camera, double v[16]) {
  // m holds one axis per row while OpenGL stores columns, so entry (r, c) of the view goes to v[c
  // * 4 + r]. The third axis points back because glFrustum expects the eye to look along its
  // negative z axis.
  const std::array<float, 16> m = cameraMatrix(camera);  // rows: right, up, back, position
  for (int i = 0; i < 16; ++i) v[i] = 0.0;
  for (int r = 0; r < 3; ++r) {
    double t = 0.0;
    for (int c = 0; c < 3; ++c) {
      v[c * 4 + r] = m[r * 4 + c];
      t += m[r * 4 + c] * m[12 + c];
    }
    // t is the camera position measured along axis r. With unrotated axes and the camera at (1, 2,
    // 5) the last column becomes (-1, -2, -5), which takes the camera's own position to the
    // origin.
    v[12 + r] = -t;
  }
  v[15] = 1.0;
}

// Half extents of the view volume at the near plane.
void frustum(const LookAt& camera, double& right, double& top) {
  // Dividing by 360 both halves the full horizontal angle and turns degrees into radians: fov 90
  // gives tan(pi / 4) = 1, so right equals nearDist, and an aspect of 2 then makes top half of
  // that.
  right = camera.nearDist * std::tan(camera.fov * 3.14159265358979323846 / 360.0);
  top = right / camera.aspect;
}

// The conditions are written as negated comparisons so that NaN, which fails every comparison, is
// rejected as well. The constructor and each frame run this, because setCamera stores its argument
// unchecked.
void checkCamera(const LookAt& camera) {
  if (!(camera.fov > 0 && camera.fov < 180))
    throw std::invalid_argument(
        "viewport camera: field of view must lie between 0 and 180 degrees");
  if (!(camera.aspect > 0)) throw std::invalid_argument("viewport camera: aspect must be positive");
  if (!(camera.nearDist > 0 && camera.farDist > camera.nearDist))
    throw std::invalid_argument("viewport camera: need 0 < near < far");
  cameraMatrix(camera);  // throws for a degenerate look-at
}

}  // namespace

// Owns the pbuffer surface and the GL context, but not the display, which all viewports share and
// which is therefore never terminated here. Construction leaves the new context current on the
// calling thread.
struct Viewport::Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;

  Context(int width, int height) {
    display = sharedDisplay();
    // The sizes are minimums in eglChooseConfig, not exact requests, and the list must end with
    // EGL_NONE. Only the first configuration in EGL's own sort order is taken.
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
      throw std::runtime_error("no offscreen OpenGL context: no RGBA8 configuration with depth");
    // The bound API is per-thread state that starts as OpenGL ES, so without this call
    // eglCreateContext would not make a desktop OpenGL context.
    if (!eglBindAPI(EGL_OPENGL_API)) throw std::runtime_error(eglErrorText("eglBindAPI"));
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE)
      throw std::runtime_error(eglErrorText("eglCreatePbufferSurface"));
    // No version asked: the driver's highest compatibility-profile version, which keeps the
    // immediate mode and client arrays the shapes use.
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
      // The text is built before the surface is destroyed, since that call would replace the error
      // code.
      std::string error = eglErrorText("eglCreateContext");
      eglDestroySurface(display, surface);
      throw std::runtime_error(error);
    }
    try {
      makeCurrent();
    } catch (...) {
      // The destructor does not run for a half-made context.
      eglDestroyContext(display, context);
      eglDestroySurface(display, surface);
      throw;
    }
  }
  ~Context() {
    // EGL puts off destroying a context that is still current, so it is released first. If another
    // viewport's context is current, it stays so.
    if (eglGetCurrentContext() == context)
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
  }
  void makeCurrent() {
    // Bound again on each call because the binding belongs to the thread, and this may run on a
    // different one from the constructor.
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(display, surface, surface, context))
      throw std::runtime_error(eglErrorText("eglMakeCurrent"));
  }
};

Viewport::Viewport(std::vector<DisplayDef*> passes, std::vector<DisplayDef*> callbacks,
                   const ViewportOptions& options)
    : options_(options), passes_(std::move(passes)), callbacks_(std::move(callbacks)) {
  // All options are checked before the context is made and before any Init runs, so a rejected
  // viewport leaves the openViewports counts untouched.
  if (options.width < 1 || options.width > kMaxSize || options.height < 1 ||
      options.height > kMaxSize)
    throw std::invalid_argument("viewport size " + std::to_string(options.width) + "x" +
                                std::to_string(options.height) + " lies outside 1..4096");
  if (!(options.lineWidth > 0 && std::isfinite(options.lineWidth)))
    throw std::invalid_argument("viewport line width must be a positive number of pixels");
  checkCamera(options.camera);
  context_ = std::make_unique<Context>(options.width, options.height);
  // Init and Term belong to the callback, not to one viewport: they run when the first
  // viewport using it opens and the last one closes.
  for (auto* list : {&passes_, &callbacks_})
    for (DisplayDef* d : *list) {
      // The test sees the count before the increment: the first viewport finds 0 and goes on to
      // Init, a second finds 1 and skips it but is still counted. A definition listed twice is
      // likewise initialised once, and the destructor counts it down twice.
      if (!d || d->openViewports++ > 0) continue;
      // Tells registerDisplayCallback which definition to write to. It is null outside this call,
      // which is how registrations at other times are refused.
      initializing_ = d;
      call(d, &DisplayDef::init);
      initializing_ = nullptr;
    }
  // A separate loop, so that every Init has finished before the first InitInstance starts.
  for (auto* list : {&passes_, &callbacks_})
    for (DisplayDef* d : *list) call(d, &DisplayDef::initInstance);
}

namespace {
// The results point into the vector's own elements, so the registration's lists must not grow,
// shrink or move while a viewport built from them is open.
std::vector<DisplayDef*> pointers(std::vector<DisplayDef>& defs) {
  std::vector<DisplayDef*> out;
  for (DisplayDef& d : defs) out.push_back(&d);
  return out;
}
}  // namespace

Viewport::Viewport(Registration& registration, const ViewportOptions& options)
    : Viewport(pointers(registration.displayPasses), pointers(registration.displayCallbacks),
               options) {}

Viewport::~Viewport() {
  try {
    context_->makeCurrent();
  } catch (const std::exception&) {
    // Term still runs: the callbacks free their shapes whether or not GL is reachable.
  }
  // Every TermInstance runs before the first Term, mirroring the constructor. The context itself
  // goes only after this body, when the member context_ is destroyed.
  for (auto* list : {&callbacks_, &passes_})
    for (auto it = list->rbegin(); it != list->rend(); ++it) call(*it, &DisplayDef::termInstance);
  // Undoes the constructor's count for each entry that is not null: going from 2 to 1 leaves the
  // definition in use elsewhere, going from 1 to 0 runs its Term.
  for (auto* list : {&callbacks_, &passes_})
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if (*it && --(*it)->openViewports == 0) call(*it, &DisplayDef::term);
}

// fn selects one of the function members of a DisplayDef. Null definitions and unset functions are
// skipped, so a definition may supply only some of them, and whatever the function returns is
// ignored.
void Viewport::call(DisplayDef* def, DisplayDef::Fn DisplayDef::*fn) {
  if (!def || !(def->*fn)) return;
  XSI::CRef r = ref();
  (def->*fn)(r);
}

void Viewport::makeCurrent() {
  context_->makeCurrent();
}

SceneObject& Viewport::addMesh(const std::string& name, std::shared_ptr<const Mesh> mesh) {
  // Refused here because the render methods dereference the mesh without checking.
  if (!mesh) throw std::invalid_argument("viewport mesh \"" + name + "\" is null");
  // The SceneObject sits behind a unique_ptr so that the returned reference, and the pointer
  // compared in renderListUsingMode, stay valid when meshes_ grows and moves its elements.
  meshes_.push_back({std::move(mesh), std::make_unique<SceneObject>(name, name)});
  return *meshes_.back().object;
}

void Viewport::loadCamera() const {
  double right = 0, top = 0, view[16];
  frustum(options_.camera, right, top);
  viewMatrix(options_.camera, view);
  glMatrixMode(GL_PROJECTION);
  // glFrustum multiplies the current matrix, so whatever a pass or callback left there has to be
  // cleared first.
  glLoadIdentity();
  glFrustum(-right, right, -top, top, options_.camera.nearDist, options_.camera.farDist);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(view);
}

bool Viewport::project(double x, double y, double z, double& px, double& py) const {
  const CameraProjection view(options_.camera, options_.width, options_.height);
  const double p[3] = {x, y, z};
  double depth = 0;
  return view.project(p, px, py, depth);
}

void Viewport::beginFrame() {
  checkCamera(options_.camera);
  makeCurrent();
  glViewport(0, 0, options_.width, options_.height);
  // glClear obeys the scissor box and the write masks, so a setting left by other drawing code
  // could keep part of the old picture.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClearColor(kBackgroundColor[0], kBackgroundColor[1], kBackgroundColor[2], 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLineWidth(options_.lineWidth);
  loadCamera();
}

Image Viewport::readPixels() {
  makeCurrent();
  glFinish();
  Image image;
  image.width = options_.width;
  image.height = options_.height;
  image.rgba.resize(4 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  std::vector<uint8_t> bottomUp(image.rgba.size());
  // An alignment of 8 would pad rows of odd width: 3 pixels take 12 bytes but would be written 16
  // apart, past the end of the buffer. The push keeps the change from callers.
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  glPopClientAttrib();
  const size_t row = 4 * static_cast<size_t>(image.width);
  // OpenGL delivers the bottom row first and Image keeps the top row first. For height 3, rows 0,
  // 1 and 2 are copied from rows 2, 1 and 0.
  for (int y = 0; y < image.height; ++y)
    std::memcpy(image.rgba.data() + row * static_cast<size_t>(y),
                bottomUp.data() + row * static_cast<size_t>(image.height - 1 - y), row);
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

Image Viewport::redraw() {
  return redrawWith(nullptr);
}

Image Viewport::redraw(const std::vector<ViewportStrip>& strips) {
  return redrawWith(&strips);
}

// A null pointer means the display callbacks draw the lines. Any other value replaces them, so
// even an empty list gives a picture without their lines.
Image Viewport::redrawWith(const std::vector<ViewportStrip>* strips) {
  checkCamera(options_.camera);
  // Needed before the pushes below, which must save the state of this viewport's context and not
  // of whichever one was current.
  makeCurrent();
  // Cleared before the passes run, because their render calls append to this list.
  requests_.clear();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  beginFrame();
  // Goes through the same method a pass would call, so the host's own drawing is also recorded in
  // requests_.
  if (passes_.empty()) renderSceneUsingMode(kViewShaded, kRenderDepthTested);
  for (DisplayDef* d : passes_) call(d, &DisplayDef::execute);
  if (strips)
    drawStrips(*strips);
  else
    for (DisplayDef* d : callbacks_) call(d, &DisplayDef::execute);
  Image image = readPixels();
  glPopClientAttrib();
  glPopAttrib();
  // The attribute stacks bring back the earlier matrix mode but do not save the matrices
  // themselves; beginFrame reloads those for each redraw.
  glMatrixMode(GL_MODELVIEW);
  return image;
}

void Viewport::drawStrips(const std::vector<ViewportStrip>& strips) const {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  // Loaded again because a pass may have replaced the matrices since beginFrame.
  loadCamera();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(options_.lineWidth);
  glPointSize(options_.lineWidth);
  // The factor repeats each pattern bit and must be a whole number of at least 1: width 2.5 rounds
  // to 3, and 0.3 rounds to 0 and is raised to 1. At width 2 a dash is 24 pixels and a gap 8.
  glLineStipple(std::max(1, static_cast<int>(std::lround(options_.lineWidth))), kStripDash);
  // Solid strips come first and dashed ones second; with the depth test off, the later ones lie on
  // top where they cross.
  for (const bool dashed : {false, true}) {
    if (dashed)
      glEnable(GL_LINE_STIPPLE);
    else
      glDisable(GL_LINE_STIPPLE);
    glColor4fv(dashed ? kDashedStripColor : kStripColor);
    for (const ViewportStrip& strip : strips) {
      if (strip.dashed != dashed || strip.xyz.empty()) continue;
      // Whole vertices only: 7 floats give 2 vertices, and the leftover value is not read.
      const size_t n = strip.xyz.size() / 3;
      // A strip of one vertex is a dot, a line of no length that the smoothed line keeps.
      glBegin(n == 1 ? GL_POINTS : strip.closed ? GL_LINE_LOOP : GL_LINE_STRIP);
      for (size_t i = 0; i < n; ++i) glVertex3fv(&strip.xyz[3 * i]);
      glEnd();
    }
  }
  glPopAttrib();
}

XSI::CStatus Viewport::registerDisplayCallback(const XSI::CString& name, XSI::LONG flags,
                                               XSI::LONG kind, XSI::LONG viewMode,
                                               const XSI::CString& owner) {
  // Outside an Init there is no definition to fill in. If one Init registers more than once, the
  // last call's values stand.
  if (!initializing_) return XSI::CStatus::Unexpected;
  (void)name;
  initializing_->sequencerRegistered = true;
  initializing_->flags = flags;
  initializing_->kind = kind;
  initializing_->viewMode = viewMode;
  initializing_->owner = owner.str();
  return XSI::CStatus::OK;
}

XSI::CStatus Viewport::renderSceneUsingMode(XSI::LONG viewMode, XSI::LONG flags) {
  RenderRequest request;
  request.viewMode = viewMode;
  request.flags = flags;
  request.drawn = viewMode == kViewShaded || viewMode == kViewWireframe;
  // Recorded before the mode is checked, so a refused request also appears in renderRequests, with
  // drawn false.
  requests_.push_back(request);
  if (!request.drawn) return XSI::CStatus::InvalidArgument;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Only this bit is examined. With the test disabled OpenGL does not write depth either, so
  // meshes drawn that way leave the depth buffer as it was.
  if (flags & kRenderDepthTested)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  for (const SceneMesh& m : meshes_) drawMesh(*m.mesh, viewMode, kShadedColor);
  glPopAttrib();
  return XSI::CStatus::OK;
}

XSI::CStatus Viewport::renderListUsingMode(const XSI::CRefArray& objects, XSI::LONG viewMode) {
  RenderRequest request;
  request.list = true;
  request.viewMode = viewMode;
  request.objectCount = static_cast<int>(objects.GetCount());
  request.drawn = viewMode == kViewShaded || viewMode == kViewWireframe;
  requests_.push_back(request);
  if (!request.drawn) return XSI::CStatus::InvalidArgument;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glEnable(GL_DEPTH_TEST);
  for (XSI::ULONG i = 0; i < objects.GetCount(); ++i) {
    // References of other kinds are skipped without failing the call.
    if (objects[i].kind() != XSI::host::RefSceneObject) continue;
    // Matched by the identity of the object addMesh returned, not by name, so an object of another
    // viewport draws nothing here even if its name is the same.
    for (const SceneMesh& m : meshes_)
      if (m.object.get() == objects[i].object()) drawMesh(*m.mesh, viewMode, kSelectedColor);
  }
  glPopAttrib();
  return XSI::CStatus::OK;
}

// Changes a good deal of GL state and restores only the modelview matrix; both callers wrap it in
// glPushAttrib and glPopAttrib.
void Viewport::drawMesh(const Mesh& mesh, int viewMode, const float color[3]) const {
  const double* p = mesh.positions.data();
  const uint32_t points = mesh.pointCount();
  // Less-or-equal lets a mesh drawn a second time, such as a selected one over its shaded self,
  // replace pixels of equal depth.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  if (viewMode == kViewWireframe) {
    glDisable(GL_LIGHTING);
    glLineWidth(1.0f);
    glColor3fv(kWireframeColor);
    glBegin(GL_LINES);
    for (uint32_t s = 0; s < mesh.segmentCount(); ++s) {
      const int32_t a = mesh.segments[2 * s], b = mesh.segments[2 * s + 1];
      // Segments with an index outside the points are left out. The sign is tested before the
      // cast, which would turn a negative index into a large one.
      if (a < 0 || b < 0 || uint32_t(a) >= points || uint32_t(b) >= points) continue;
      glVertex3dv(p + 3 * a);
      glVertex3dv(p + 3 * b);
    }
    glEnd();
    return;
  }
  // The headlight shines along the view direction, so it is placed in eye space.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // OpenGL transforms a light position by the modelview matrix current at the call, so identity
  // keeps it fixed to the eye. The zero fourth component makes it a direction, here from the
  // viewer.
  glLoadIdentity();
  const GLfloat lightDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  // Ambient and diffuse add up to just below 1, so that no face saturates to the background.
  const GLfloat diffuse[4] = {0.45f, 0.45f, 0.45f, 1.0f}, ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const GLfloat noAmbient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // OpenGL's default scene ambient of 0.2 would otherwise add to the light's own. With
  // kShadedColor at 0.8, a face turned to the viewer gets 0.95 * 0.8 = 0.76 and one seen edge-on
  // 0.5 * 0.8 = 0.4.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
  glLightfv(GL_LIGHT0, GL_POSITION, lightDirection);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glPopMatrix();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  // Back faces are lit with the reversed normal, so the winding of a triangle does not darken it.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  // Required because the normals below are raw cross products, whose length is twice the
  // triangle's area.
  glEnable(GL_NORMALIZE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.0f, 1.0f);
  glColor3fv(color);
  glBegin(GL_TRIANGLES);
  for (uint32_t t = 0; t < mesh.triangleCount(); ++t) {
    const int32_t* c = mesh.triangles.data() + 3 * t;
    if (c[0] < 0 || c[1] < 0 || c[2] < 0 || uint32_t(c[0]) >= points || uint32_t(c[1]) >= points ||
        uint32_t(c[2]) >= points)
      continue;
    const double *a = p + 3 * c[0], *b = p + 3 * c[1], *d = p + 3 * c[2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    // The cross product of two edges, one normal for all three corners, which gives flat shading.
    // For a = (0, 0, 0), b = (1, 0, 0) and d = (0, 1, 0) it is (0, 0, 1).
    glNormal3d(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
    glVertex3dv(a);
    glVertex3dv(b);
    glVertex3dv(d);
  }
  glEnd();
}

bool recordDisplayRegistration(Registration& registration, std::string& error) {
  try {
    ViewportOptions options;
    // Nothing is drawn, so the size hardly matters; a context is needed only because Init runs
    // with one current.
    options.width = options.height = 8;
    // The constructor runs each Init and the destructor the matching Term, while the recorded
    // values stay in the DisplayDefs. A definition already in use by an open viewport is not
    // initialised again, so its earlier record remains.
    Viewport viewport(registration, options);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace qhost
