// Node contexts, data arrays, geometry and port states: each forwards to the host.
#include "xsi/xsi_icenode.h"

namespace XSI {
namespace {
// Puts null-tolerant handles over the host's node contexts, data arrays, geometry and port states.
// A missing host pointer turns into a zero count, null data, a false flag or, in many of the calls
// that return a status, kFail. During an evaluation, ICENodeContext acquires arrays into handles,
// reads or resizes their sub-arrays and custom data, and releases them again. A sub-array handle
// keeps its owning array and index, because its custom data is fetched through that owner.
const CStatus kFail(CStatus::Fail);
}

Context::Context(const CRef& ref) {
  // The kind has to be tested before the cast, since static_cast does not check what the object
  // really is. For any other kind this constructor leaves ctx_ alone.
  if (ref.kind() == host::RefNodeContext) ctx_ = static_cast<host::HostNodeContext*>(ref.object());
}
CValue Context::GetUserData() const {
  return ctx_ ? ctx_->userData() : CValue();
}
CStatus Context::PutUserData(const CValue& v) {
  if (!ctx_) return kFail;
  ctx_->putUserData(v);
  return CStatus::OK;
}

ULONG ICEDataArray::GetCount() const {
  return a_ ? a_->count() : 0;
}
bool ICEDataArray::IsConstant() const {
  return a_ && a_->constant();
}
const void* ICEDataArray::Data() const {
  return a_ ? a_->elements() : nullptr;
}
void* ICEDataArray::MutableData() {
  return a_ ? a_->elements() : nullptr;
}
ULONG ICEDataArray2D::GetCount() const {
  return a_ ? a_->count() : 0;
}

// The old pointer in out is overwritten without being released, so release a handle before reusing
// it. The last argument of acquireInput is false for a plain array and true for a 2D one. After a
// failure out.a_ is null, and the handle reports zero elements.
CStatus ICENodeContext::AcquireInputDataArray(ICEDataArray& out, ULONG port, ULONG dataType,
                                              ULONG instance) {
  out.a_ = ctx_ ? ctx_->acquireInput(port, instance, dataType, false) : nullptr;
  return out.a_ ? CStatus::OK : kFail;
}
CStatus ICENodeContext::AcquireInputDataArray2D(ICEDataArray2D& out, ULONG port, ULONG dataType,
                                                ULONG instance) {
  out.a_ = ctx_ ? ctx_->acquireInput(port, instance, dataType, true) : nullptr;
  return out.a_ ? CStatus::OK : kFail;
}
// No port is passed here, unlike for inputs; GetEvaluatedOutputPortID asks the host which output
// is being evaluated.
CStatus ICENodeContext::AcquireOutputDataArray(ICEDataArray& out, ULONG dataType) {
  out.a_ = ctx_ ? ctx_->acquireOutput(dataType, false) : nullptr;
  return out.a_ ? CStatus::OK : kFail;
}
CStatus ICENodeContext::AcquireOutputDataArray2D(ICEDataArray2D& out, ULONG dataType) {
  out.a_ = ctx_ ? ctx_->acquireOutput(dataType, true) : nullptr;
  return out.a_ ? CStatus::OK : kFail;
}
// Clearing a_ makes a second release harmless, and the result is OK even for an empty handle.
// Sub-array handles taken from a 2D array keep their own owner_ pointer, which releasing the array
// does not reset.
CStatus ICENodeContext::ReleaseDataArray(ICEDataArray& a) {
  if (ctx_ && a.a_) ctx_->release(a.a_);
  a.a_ = nullptr;
  return CStatus::OK;
}
CStatus ICENodeContext::ReleaseDataArray(ICEDataArray2D& a) {
  if (ctx_ && a.a_) ctx_->release(a.a_);
  a.a_ = nullptr;
  return CStatus::OK;
}

CStatus ICENodeContext::GetSubArray(const ICEDataArray2D& a, ULONG index, ICESubArray& out) {
  // Resetting the view first keeps a reused handle from still showing its previous sub-array when
  // the call fails. The owner and index are stored in either case, for GetCustomTypeData2D.
  out.v_ = host::ArrayView();
  out.owner_ = a.a_, out.index_ = index;
  if (!a.a_ || !a.a_->subArray(index, out.v_)) return kFail;
  return CStatus::OK;
}
// Only out receives the view the host returns for the new size. Another handle to the same
// sub-array keeps its old view, so continue with this one.
CStatus ICENodeContext::ResizeSubArray(ICEDataArray2D& a, ULONG index, ULONG count,
                                       ICESubArray& out) {
  out.v_ = host::ArrayView();
  out.owner_ = a.a_, out.index_ = index;
  if (!a.a_ || !a.a_->resizeSubArray(index, count, out.v_)) return kFail;
  return CStatus::OK;
}

// OK only means that the array handle was not empty. The index is passed on unchecked, so callers
// should look at data and size before reading.
CStatus ICENodeContext::GetCustomTypeData(const ICEDataArray& a, ULONG index, const void*& data,
                                          ULONG& size) {
  data = nullptr, size = 0;
  if (!a.a_) return kFail;
  a.a_->customData(index, data, size);
  return CStatus::OK;
}
// Two indices are in play: sub.index_ selects the sub-array within its owner, and index selects
// the element inside it.
CStatus ICENodeContext::GetCustomTypeData2D(const ICESubArray& sub, ULONG index, const void*& data,
                                            ULONG& size) {
  data = nullptr, size = 0;
  if (!sub.owner_) return kFail;
  sub.owner_->subCustomData(sub.index_, index, data, size);
  return CStatus::OK;
}
CStatus ICENodeContext::ResizeCustomTypeData(ICEDataArray& a, ULONG index, ULONG size,
                                             void*& data) {
  data = a.a_ ? a.a_->resizeCustomData(index, size) : nullptr;
  // The condition groups as (data || size == 0), so a null block counts as success when zero bytes
  // were asked for, even on an empty handle.
  return data || size == 0 ? CStatus::OK : kFail;
}

CStatus ICENodeContext::GetPortInfo(ULONG port, ULONG& dataType, ULONG& structure, ULONG& context,
                                    ULONG instance) {
  // Zeroing first gives the caller defined values even when there is no context to ask.
  dataType = structure = context = 0;
  return ctx_ && ctx_->portInfo(port, instance, dataType, structure, context) ? CStatus::OK : kFail;
}
ULONG ICENodeContext::GetEvaluatedOutputPortID() const {
  // Without a context the result is 0xFFFFFFFF, which callers must not use as a port ID.
  return ctx_ ? ctx_->evaluatedOutputPort() : 0xFFFFFFFFu;
}
CStatus ICENodeContext::PutNumberOfElementsToProcess(ULONG count) {
  if (!ctx_) return kFail;
  ctx_->setElementCount(count);
  return CStatus::OK;
}
// This reports OK even without a context, in which case out gets a default-constructed view.
// Releasing only drops the view and tells the host nothing, unlike ReleaseDataArray.
CStatus ICENodeContext::AcquireIndexSet(ICEIndexSet& out) {
  out.v_ = ctx_ ? ctx_->indexSet() : host::IndexSetView();
  return CStatus::OK;
}
CStatus ICENodeContext::ReleaseIndexSet(ICEIndexSet& set) {
  set.v_ = host::IndexSetView();
  return CStatus::OK;
}

// The geometry is looked up once, here. If the context is empty or the host returns null, g_ stays
// null for the life of the object, and the getters report zero counts and null data.
CICEGeometry::CICEGeometry(ICENodeContext& ctx, ULONG port, ULONG instance)
    : g_(ctx.impl() ? ctx.impl()->geometry(port, instance) : nullptr) {}
ULONG CICEGeometry::GetPointPositionCount() const {
  return g_ ? g_->pointCount() : 0;
}
CStatus CICEGeometry::GetPointPositions(CDoubleArray& out) const {
  ULONG n = GetPointPositionCount();
  // There are three doubles per point, so 2 points give 6 values. The array is sized even if the
  // host then supplies no positions; the loop condition tests p, so nothing is copied in that case
  // and the status is still OK.
  out.Resize(3 * n);
  const double* p = g_ ? g_->pointPositions() : nullptr;
  for (ULONG i = 0; p && i < 3 * n; ++i) out[i] = p[i];
  return CStatus::OK;
}
const double* CICEGeometry::GetPointPositionsData() const {
  return g_ ? g_->pointPositions() : nullptr;
}
const LONG* CICEGeometry::GetSegmentIndicesData() const {
  return g_ ? g_->segmentIndices() : nullptr;
}
const LONG* CICEGeometry::GetTrianglePointIndicesData() const {
  return g_ ? g_->triangleIndices() : nullptr;
}
const LONG* CICEGeometry::GetPolygonPointCountsData() const {
  return g_ ? g_->polygonPointCounts() : nullptr;
}
const LONG* CICEGeometry::GetPolygonPointIndicesData() const {
  return g_ ? g_->polygonPointIndices() : nullptr;
}
ULONG CICEGeometry::GetPolygonIndexCount() const {
  return g_ ? g_->polygonIndexCount() : 0;
}
ULONG CICEGeometry::GetSegmentCount() const {
  return g_ ? g_->segmentCount() : 0;
}
CStatus CICEGeometry::GetSegmentIndices(CLongArray& out) const {
  // Each segment has two point indices: 5 segments fill 10 entries.
  ULONG n = 2 * GetSegmentCount();
  out.Resize(n);
  const LONG* p = g_ ? g_->segmentIndices() : nullptr;
  for (ULONG i = 0; p && i < n; ++i) out[i] = p[i];
  return CStatus::OK;
}
ULONG CICEGeometry::GetTriangleCount() const {
  return g_ ? g_->triangleCount() : 0;
}
CStatus CICEGeometry::GetTrianglePointIndices(CLongArray& out) const {
  ULONG n = 3 * GetTriangleCount();
  out.Resize(n);
  const LONG* p = g_ ? g_->triangleIndices() : nullptr;
  for (ULONG i = 0; p && i < n; ++i) out[i] = p[i];
  return CStatus::OK;
}
ULONG CICEGeometry::GetPolygonCount() const {
  return g_ ? g_->polygonCount() : 0;
}
CStatus CICEGeometry::GetPolygonIndices(CLongArray& counts, CLongArray& indices) const {
  // The arrays differ in length: counts has one entry per polygon, while indices has the host's
  // total. With one index per corner, a quad and a triangle give 2 counts and 7 indices, hence the
  // two separate loops.
  ULONG n = GetPolygonCount(), m = g_ ? g_->polygonIndexCount() : 0;
  counts.Resize(n);
  indices.Resize(m);
  const LONG* c = g_ ? g_->polygonPointCounts() : nullptr;
  const LONG* p = g_ ? g_->polygonPointIndices() : nullptr;
  for (ULONG i = 0; c && i < n; ++i) counts[i] = c[i];
  for (ULONG i = 0; p && i < m; ++i) indices[i] = p[i];
  return CStatus::OK;
}
ULONG CICEGeometry::GetSubGeometryCount() const {
  return g_ ? g_->subGeometryCount() : 0;
}
CStatus CICEGeometry::GetSubGeometryCounts(ULONG i, ULONG& points, ULONG& segments,
                                           ULONG& triangles) const {
  points = segments = triangles = 0;
  // The index is checked here before the host sees it; out of range, the three counts stay zero
  // and the call fails.
  if (!g_ || i >= g_->subGeometryCount()) return kFail;
  g_->subGeometryCounts(i, points, segments, triangles);
  return CStatus::OK;
}
// Missing geometry counts as unchanged, so a false result does not prove that there is any
// geometry.
bool CICEGeometry::IsDirty(ULONG state) const {
  return g_ && g_->isDirty(state);
}
CStatus CICEGeometry::ClearState() {
  if (g_) g_->clearState();
  return CStatus::OK;
}

bool CICEPortState::IsDirty(ULONG mask) const {
  return ctx_ && ctx_->portDirty(port_, instance_, mask);
}
CStatus CICEPortState::ClearState() {
  if (ctx_) ctx_->clearPortState(port_, instance_);
  return CStatus::OK;
}

}  // namespace XSI
