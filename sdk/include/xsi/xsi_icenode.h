// Node evaluation side of the host SDK stand-in: node contexts, data arrays,
// index sets, geometry and port states.
#pragma once

#include "xsi/xsi_core.h"
#include "xsi/xsi_host.h"

namespace XSI {

// Data type codes of node ports.
enum ICEDataTypeCode : ULONG {
  ICEBool = 1,
  ICELong = 2,
  ICEFloat = 4,
  ICEVector3 = 16,
  ICEMatrix44 = 256,
  ICEColor4 = 512,
  ICEGeometry = 1024,
  ICERotation = 16384,
  ICECustomType = 65536,
};
enum ICEStructureCode : ULONG { ICESingle = 1, ICEArray = 2, ICEAnyStructure = 3 };
enum ICEContextCode : ULONG {
  ICEContextSingleton = 1,
  ICEContextElement = 2,
  ICEContextGenerator = 32
};

// Byte size of one element of a fixed-size data type (0 for geometry and custom types).
// Booleans take one byte, matrices 16 floats (row by row), rotations a quaternion (w, x, y, z).
XSISDK_API ULONG ICEElementSize(ULONG dataType);

class XSISDK_API Context {
 public:
  explicit Context(const CRef& ref);
  CValue GetUserData() const;
  CStatus PutUserData(const CValue& v);

 protected:
  Context() = default;
  host::HostNodeContext* ctx_ = nullptr;
};

// An acquired one-dimensional array: `GetCount()` elements of the port's type.
class XSISDK_API ICEDataArray {
 public:
  ULONG GetCount() const;
  bool IsConstant() const;
  // Element i; a constant array answers every index with element 0.
  template <class T>
  const T& Get(ULONG i) const {
    return static_cast<const T*>(Data())[IsConstant() ? 0 : i];
  }
  // Writable element storage (outputs).
  template <class T>
  T* Elements() {
    return static_cast<T*>(MutableData());
  }
  const void* Data() const;
  void* MutableData();
  bool IsValid() const { return a_ != nullptr; }
  host::HostArray* impl() const { return a_; }

 private:
  friend class ICENodeContext;
  host::HostArray* a_ = nullptr;
};

// An acquired two-dimensional array: `GetCount()` sub-arrays.
class XSISDK_API ICEDataArray2D {
 public:
  ULONG GetCount() const;
  bool IsValid() const { return a_ != nullptr; }
  host::HostArray* impl() const { return a_; }

 private:
  friend class ICENodeContext;
  host::HostArray* a_ = nullptr;
};

// One sub-array of a two-dimensional array.
class XSISDK_API ICESubArray {
 public:
  ULONG GetCount() const { return v_.count; }
  bool IsConstant() const { return v_.constant; }
  template <class T>
  const T& Get(ULONG i) const {
    return static_cast<const T*>(v_.data)[v_.constant ? 0 : i];
  }
  template <class T>
  T* Elements() const {
    return static_cast<T*>(v_.data);
  }
  const void* Data() const { return v_.data; }

 private:
  friend class ICENodeContext;
  host::ArrayView v_;
  host::HostArray* owner_ = nullptr;
  ULONG index_ = 0;
};

class XSISDK_API ICEIndexSet {
 public:
  ULONG GetCount() const { return v_.count; }
  // Element index of entry i, within this call's arrays.
  ULONG GetIndex(ULONG i) const { return v_.indices[i]; }
  // Index of entry i among all elements of the evaluation.
  ULONG GetAbsoluteIndex(ULONG i) const { return v_.offset + v_.indices[i]; }
  ULONG GetOffset() const { return v_.offset; }

 private:
  friend class ICENodeContext;
  host::IndexSetView v_;
};

class XSISDK_API ICENodeContext : public Context {
 public:
  explicit ICENodeContext(host::HostNodeContext* ctx) { ctx_ = ctx; }
  CStatus AcquireInputDataArray(ICEDataArray& out, ULONG port, ULONG dataType, ULONG instance = 0);
  CStatus AcquireInputDataArray2D(ICEDataArray2D& out, ULONG port, ULONG dataType,
                                  ULONG instance = 0);
  CStatus AcquireOutputDataArray(ICEDataArray& out, ULONG dataType);
  CStatus AcquireOutputDataArray2D(ICEDataArray2D& out, ULONG dataType);
  CStatus ReleaseDataArray(ICEDataArray& a);
  CStatus ReleaseDataArray(ICEDataArray2D& a);
  CStatus GetSubArray(const ICEDataArray2D& a, ULONG index, ICESubArray& out);
  CStatus ResizeSubArray(ICEDataArray2D& a, ULONG index, ULONG count, ICESubArray& out);
  // Custom-type element `index`: its bytes (null when no value arrived) and byte size.
  CStatus GetCustomTypeData(const ICEDataArray& a, ULONG index, const void*& data, ULONG& size);
  CStatus GetCustomTypeData2D(const ICESubArray& sub, ULONG index, const void*& data, ULONG& size);
  CStatus ResizeCustomTypeData(ICEDataArray& a, ULONG index, ULONG size, void*& data);
  // Data type, structure and context of what is connected to an input.
  CStatus GetPortInfo(ULONG port, ULONG& dataType, ULONG& structure, ULONG& context,
                      ULONG instance = 0);
  ULONG GetEvaluatedOutputPortID() const;
  CStatus PutNumberOfElementsToProcess(ULONG count);
  CStatus AcquireIndexSet(ICEIndexSet& out);
  CStatus ReleaseIndexSet(ICEIndexSet& set);
  host::HostNodeContext* impl() const { return ctx_; }
};

class XSISDK_API CICEGeometry {
 public:
  CICEGeometry() = default;
  CICEGeometry(ICENodeContext& ctx, ULONG port, ULONG instance = 0);
  explicit CICEGeometry(host::HostGeometry* g) : g_(g) {}
  bool IsValid() const { return g_ != nullptr; }
  ULONG GetPointPositionCount() const;
  CStatus GetPointPositions(CDoubleArray& out) const;
  // Direct read access to the 3·N doubles (null when empty).
  const double* GetPointPositionsData() const;
  // Direct read access to the host arrays (valid while the geometry is open).
  const LONG* GetSegmentIndicesData() const;
  const LONG* GetTrianglePointIndicesData() const;
  const LONG* GetPolygonPointCountsData() const;
  const LONG* GetPolygonPointIndicesData() const;
  ULONG GetPolygonIndexCount() const;
  ULONG GetSegmentCount() const;
  CStatus GetSegmentIndices(CLongArray& out) const;
  ULONG GetTriangleCount() const;
  CStatus GetTrianglePointIndices(CLongArray& out) const;
  ULONG GetPolygonCount() const;
  // Point counts of the polygons, then their point indices concatenated.
  CStatus GetPolygonIndices(CLongArray& counts, CLongArray& indices) const;
  ULONG GetSubGeometryCount() const;
  // Sub-geometry i answers only the point, segment and triangle counts.
  CStatus GetSubGeometryCounts(ULONG i, ULONG& points, ULONG& segments, ULONG& triangles) const;
  bool IsDirty(ULONG state) const;
  CStatus ClearState();
  host::HostGeometry* impl() const { return g_; }

 private:
  host::HostGeometry* g_ = nullptr;
};

class XSISDK_API CICEPortState {
 public:
  CICEPortState(ICENodeContext& ctx, ULONG port, ULONG instance = 0)
      : ctx_(ctx.impl()), port_(port), instance_(instance) {}
  bool IsDirty(ULONG mask) const;
  CStatus ClearState();

 private:
  host::HostNodeContext* ctx_;
  ULONG port_, instance_;
};

}  // namespace XSI
