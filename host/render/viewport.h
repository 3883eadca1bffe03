// Offscreen OpenGL viewports of the host program: a software Mesa context, the scene's meshes
// drawn in the view modes that display passes ask for, the life cycle of the display
// callbacks and passes around a viewport, and the viewport's pixels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/mesh/mesh.h"
#include "host/render/camera_values.h"
#include "host/render/png_writer.h"
#include "host/runtime/host_app.h"
#include "host/runtime/registry.h"
#include "xsi/xsi_host.h"

namespace qhost {

// View-mode codes of the host's graphic sequencer: what passes give RenderSceneUsingMode and
// RenderListUsingMode, and what passes and callbacks register under.
enum ViewMode : int {
  // The segments of every mesh as 1-pixel lines in kWireframeColor, without fill or lighting.
  kViewWireframe = 15,
  // A view drawn by display passes; the host draws nothing for it by itself.
  kViewCustom = 20,
  // The triangles of every mesh filled in kShadedColor (kSelectedColor for objects listed in
  // RenderListUsingMode), lit by one headlight on both sides, writing depth, pushed back by a
  // polygon offset so that a wireframe drawn afterwards lies on top.
  kViewShaded = 21,
};

// Flags of RenderSceneUsingMode. Without kRenderDepthTested the meshes are drawn over whatever
// the view holds already; RenderListUsingMode always tests depth.
enum RenderFlags : int {
  kRenderDepthTested = 2,  // test depth (less or equal) against what is drawn so far
};

// Colours (r, g, b) of the picture.
constexpr float kBackgroundColor[3] = {1.0f, 1.0f, 1.0f};
constexpr float kShadedColor[3] = {0.8f, 0.8f, 0.8f};
constexpr float kSelectedColor[3] = {1.0f, 0.62f, 0.25f};
constexpr float kWireframeColor[3] = {0.35f, 0.45f, 0.75f};

// A polyline the host draws over a redraw in place of the display callbacks' lines.
struct ViewportStrip {
  std::vector<float> xyz;  // x y z per vertex
  bool closed = false;     // the last vertex joins the first
  bool dashed = false;     // a hidden run: dashed and lighter
};

// Colour (r, g, b, a) of the host's own lines, and of its dashed ones, and their dash pattern:
// kStripDash pixels of every 16 drawn, the pattern stretched by the line width.
constexpr float kStripColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// The dashed colour is opaque, so that dashes crossing each other stay as light.
constexpr float kDashedStripColor[4] = {0.55f, 0.55f, 0.55f, 1.0f};
constexpr unsigned short kStripDash = 0x0fff;

struct ViewportOptions {
  int width = 128;  // pixels, 1 to 4096
  int height = 128;
  // The line width (pixels) current when the passes and display callbacks draw, as the host
  // sets it before a redraw.
  float lineWidth = 1.0f;
  // The view. The projection comes from its horizontal field of view and aspect (width over
  // height of the view volume); keep aspect at width / height for an undistorted picture.
  LookAt camera;
};

// One RenderSceneUsingMode or RenderListUsingMode call of the last redraw.
struct RenderRequest {
  bool list = false;  // RenderListUsingMode
  int viewMode = 0;
  int flags = 0;        // 0 for list requests
  int objectCount = 0;  // objects listed (list requests)
  bool drawn = false;   // false for a view mode the host does not draw (the call fails)
};

class Viewport : public XSI::host::HostDisplayContext {
 public:
  // Makes an offscreen context of the given size current, then calls Init of every pass and
  // then of every callback (a callback registers under its pass) that no other open viewport
  // uses yet, then InitInstance in the same order. What an Init registers with the graphic
  // sequencer is recorded in its DisplayDef. Preconditions: the SDK's host application is
  // installed (HostApp) and the definitions and their library outlive the viewport. Throws
  // std::invalid_argument for a size outside 1..4096 or a line width that is not above 0, and
  // std::runtime_error when no offscreen context can be made.
  Viewport(std::vector<DisplayDef*> passes, std::vector<DisplayDef*> callbacks,
           const ViewportOptions& options = {});
  // A viewport with every pass and display callback of a registration.
  explicit Viewport(Registration& registration, const ViewportOptions& options = {});
  // Calls TermInstance, then Term of those no other open viewport uses, callbacks before
  // passes and in reverse order, with the context current; then destroys the context.
  ~Viewport() override;
  Viewport(const Viewport&) = delete;
  Viewport& operator=(const Viewport&) = delete;

  // Adds a mesh to the scene the render requests draw. The returned object stands for the
  // mesh in a selection (put it into HostApp::selected()); it lives as long as the viewport.
  SceneObject& addMesh(const std::string& name, std::shared_ptr<const Mesh> mesh);
  void setCamera(const LookAt& camera) { options_.camera = camera; }
  const LookAt& camera() const { return options_.camera; }
  int width() const { return options_.width; }
  int height() const { return options_.height; }

  // One redraw: beginFrame, Execute of every pass (with no pass the host draws the scene
  // shaded itself), Execute of every display callback, then readPixels. The GL state that
  // passes and callbacks change is restored afterwards, so every redraw starts alike.
  Image redraw();
  // A redraw whose lines are `strips`, drawn by the host in place of the display callbacks
  // (which are not called): after the passes, over everything (depth test off), smoothed, at
  // the options' line width, in kStripColor, dashed strips stippled with kStripDash in
  // kDashedStripColor.
  Image redraw(const std::vector<ViewportStrip>& strips);
  // The steps of a redraw, for callers that drive the callbacks themselves: makes the context
  // current, clears colour and depth, sets the line width of the options, and loads the
  // camera's projection and view matrices (the modelview matrix stays selected).
  void beginFrame();
  // Waits for drawing to finish and returns the picture, every pixel opaque (what a window
  // shows: blending leaves coverage in the alpha channel, which is not part of the picture).
  Image readPixels();
  // Render requests of the last redraw, in order.
  const std::vector<RenderRequest>& renderRequests() const { return requests_; }

  // Where a world point lands: pixel coordinates, x to the right and y downwards from the
  // top-left corner (pixel (i, j) covers [i, i+1) x [j, j+1)). False when the point lies
  // nearer than the near plane. Through CameraProjection, in double precision: what OpenGL
  // draws through the float transform may lie some 1e-4 pixels off.
  bool project(double x, double y, double z, double& px, double& py) const;

  // Makes the viewport's context current on the calling thread (redraw does it itself).
  void makeCurrent();
  // The reference the viewport hands to display callbacks and passes.
  XSI::CRef ref() {
    return XSI::CRef(XSI::host::RefDisplayContext,
                     static_cast<XSI::host::HostDisplayContext*>(this));
  }

  // XSI::host::HostDisplayContext. Registration is accepted only during an Init call.
  XSI::CStatus registerDisplayCallback(const XSI::CString& name, XSI::LONG flags, XSI::LONG kind,
                                       XSI::LONG viewMode, const XSI::CString& owner) override;
  XSI::CStatus renderSceneUsingMode(XSI::LONG viewMode, XSI::LONG flags) override;
  XSI::CStatus renderListUsingMode(const XSI::CRefArray& objects, XSI::LONG viewMode) override;

 private:
  struct Context;
  struct SceneMesh {
    std::shared_ptr<const Mesh> mesh;
    std::unique_ptr<SceneObject> object;
  };

  void call(DisplayDef* def, DisplayDef::Fn DisplayDef::*fn);
  Image redrawWith(const std::vector<ViewportStrip>* strips);
  void drawStrips(const std::vector<ViewportStrip>& strips) const;
  void loadCamera() const;
  void drawMesh(const Mesh& mesh, int viewMode, const float color[3]) const;

  ViewportOptions options_;
  std::vector<DisplayDef*> passes_, callbacks_;
  std::unique_ptr<Context> context_;
  std::vector<SceneMesh> meshes_;
  std::vector<RenderRequest> requests_;
  DisplayDef* initializing_ = nullptr;  // the definition whose Init runs
};

// Opens a small viewport with every pass and display callback of `registration` and closes
// it again, so that their Init records the graphic sequencer registration in the
// registration's DisplayDefs. Returns false, with the reason in `error`, when no offscreen
// context can be made.
bool recordDisplayRegistration(Registration& registration, std::string& error);

}  // namespace qhost
