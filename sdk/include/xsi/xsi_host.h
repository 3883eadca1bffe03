// The one narrow interface between the SDK stand-in and whatever hosts the
// plug-in. The host program implements these classes and installs its
// HostApplication with SetHost(); the SDK classes the plug-in uses forward
// every call here, so the plug-in never sees host internals.
#pragma once

#include "xsi/xsi_core.h"

namespace XSI {
namespace host {

// Kinds of object a CRef can stand for.
enum RefKind : int {
  RefNone = 0,
  RefNodeContext = 1,     // a node instance during Init/Term (object: HostNodeContext)
  RefDisplayContext = 2,  // a display callback or pass call (object: HostDisplayContext)
  RefSceneObject = 3,     // a scene object, material or shader (object: HostSceneObject)
};

// One element of a sub-array, or the elements of a one-dimensional array.
struct ArrayView {
  void* data = nullptr;   // element storage (fixed-size types)
  ULONG count = 0;        // number of elements
  bool constant = false;  // every index answers with element 0
};

// An acquired data array of one port. One-dimensional arrays hold `count()`
// elements; two-dimensional ones hold `count()` sub-arrays.
class HostArray {
 public:
  virtual ~HostArray() = default;
  virtual bool twoDimensional() const = 0;
  virtual ULONG dataType() const = 0;
  virtual ULONG count() const = 0;
  virtual bool constant() const = 0;
  // One-dimensional, fixed-size element types.
  virtual void* elements() = 0;
  // Custom-type element i (one-dimensional): bytes and byte size; null when unset.
  virtual void customData(ULONG i, const void*& data, ULONG& size) = 0;
  virtual void* resizeCustomData(ULONG i, ULONG size) = 0;
  // Two-dimensional arrays.
  virtual bool subArray(ULONG i, ArrayView& out) = 0;
  virtual bool resizeSubArray(ULONG i, ULONG count, ArrayView& out) = 0;
  virtual void subCustomData(ULONG sub, ULONG i, const void*& data, ULONG& size) = 0;
};

// The element indices of one Evaluate call of a per-element node.
struct IndexSetView {
  const ULONG* indices = nullptr;  // element indices within the call's arrays
  ULONG count = 0;
  ULONG offset = 0;  // absolute index = offset + element index
};

class HostGeometry {
 public:
  virtual ~HostGeometry() = default;
  virtual ULONG pointCount() const = 0;
  virtual const double* pointPositions() const = 0;  // 3·pointCount doubles
  virtual ULONG segmentCount() const = 0;
  virtual const LONG* segmentIndices() const = 0;  // 2·segmentCount
  virtual ULONG triangleCount() const = 0;
  virtual const LONG* triangleIndices() const = 0;  // 3·triangleCount
  virtual ULONG polygonCount() const = 0;
  virtual const LONG* polygonPointCounts() const = 0;  // polygonCount entries
  virtual ULONG polygonIndexCount() const = 0;
  virtual const LONG* polygonPointIndices() const = 0;
  virtual ULONG subGeometryCount() const = 0;
  // Counts of sub-geometry i: points, segments, triangles.
  virtual void subGeometryCounts(ULONG i, ULONG& points, ULONG& segments,
                                 ULONG& triangles) const = 0;
  virtual bool isDirty(ULONG state) const = 0;
  virtual void clearState() = 0;
};

// A node instance as one callback sees it.
class HostNodeContext {
 public:
  virtual ~HostNodeContext() = default;
  virtual CValue userData() = 0;
  virtual void putUserData(const CValue& v) = 0;
  // Arrays; null when the port does not exist or the type does not match.
  virtual HostArray* acquireInput(ULONG port, ULONG instance, ULONG dataType, bool twoD) = 0;
  virtual HostArray* acquireOutput(ULONG dataType, bool twoD) = 0;
  virtual void release(HostArray* a) = 0;
  // What is connected to an input: data type, structure and context codes.
  virtual bool portInfo(ULONG port, ULONG instance, ULONG& dataType, ULONG& structure,
                        ULONG& context) = 0;
  virtual ULONG evaluatedOutputPort() = 0;
  virtual void setElementCount(ULONG n) = 0;
  virtual IndexSetView indexSet() = 0;
  virtual HostGeometry* geometry(ULONG port, ULONG instance) = 0;  // null when none
  virtual bool portDirty(ULONG port, ULONG instance, ULONG mask) = 0;
  virtual void clearPortState(ULONG port, ULONG instance) = 0;
};

// A port declared by a node definition, as the plug-in gives it.
struct PortDecl {
  bool input = true;
  ULONG id = 0;
  ULONG group = 0;
  ULONG dataType = 0;  // 0 when customTypes is used
  CStringArray customTypes;
  ULONG structure = 0;
  ULONG context = 0;
  CString name, scriptName;
  CValue defaultValue;  // empty when none
  bool hasDefault = false;
  ULONG typeMap = 0xFFFFFFFFu, structureMap = 0xFFFFFFFFu, contextMap = 0xFFFFFFFFu;
};

// A node definition being declared; lives until the registrar takes it.
class HostNodeDef {
 public:
  virtual ~HostNodeDef() = default;
  virtual CStatus putColor(LONG r, LONG g, LONG b) = 0;
  virtual CStatus putThreadingModel(LONG code) = 0;
  virtual CStatus defineCustomType(const CString& name, const CString& displayName,
                                   const CString& description, LONG r, LONG g, LONG b) = 0;
  virtual CStatus addPortGroup(ULONG id, ULONG min, ULONG max, const CString& name) = 0;
  virtual CStatus addPort(const PortDecl& port) = 0;
};

class HostPluginItem {
 public:
  virtual ~HostPluginItem() = default;
  virtual CStatus putCategories(const CString& categories) = 0;
};

class HostRegistrar {
 public:
  virtual ~HostRegistrar() = default;
  virtual CStatus putAuthor(const CString& author) = 0;
  virtual CStatus putName(const CString& name) = 0;
  virtual CString name() const = 0;
  virtual CStatus putVersion(LONG major, LONG minor) = 0;
  virtual CStatus registerDisplayCallback(const CString& name) = 0;
  virtual CStatus registerDisplayPass(const CString& name) = 0;
  // Takes the definition; returns the item (owned by the registrar) or null.
  virtual HostPluginItem* registerNode(HostNodeDef* def) = 0;
};

// A display callback or pass call.
class HostDisplayContext {
 public:
  virtual ~HostDisplayContext() = default;
  virtual CStatus registerDisplayCallback(const CString& name, LONG flags, LONG kind, LONG viewMode,
                                          const CString& owner) = 0;
  virtual CStatus renderSceneUsingMode(LONG viewMode, LONG flags) = 0;
  virtual CStatus renderListUsingMode(const CRefArray& objects, LONG viewMode) = 0;
};

class HostSceneObject {
 public:
  virtual ~HostSceneObject() = default;
  virtual CString name() const = 0;
  virtual CString fullName() const = 0;
  virtual CRefArray materials() const = 0;  // scene root and 3D objects
  virtual CRefArray shaders() const = 0;    // materials
};

class HostApplication {
 public:
  virtual ~HostApplication() = default;
  virtual void log(const CString& text, LONG severity) = 0;
  virtual void statusAssertion(const CStatus& st, const CString& message) = 0;
  virtual HostNodeDef* createNodeDef(const CString& name, const CString& displayName) = 0;
  virtual CRef activeSceneRoot() = 0;
  virtual CRefArray selection() = 0;
};

XSISDK_API void SetHost(HostApplication* app);
XSISDK_API HostApplication* GetHost();

}  // namespace host
}  // namespace XSI
