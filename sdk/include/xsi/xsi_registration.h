// Registration side of the host SDK stand-in: application, factory, node
// definitions, registrar and plug-in items.
#pragma once

#include "xsi/xsi_core.h"
#include "xsi/xsi_host.h"

namespace XSI {

// Gives plug-in code small value handles: scene objects are reached through a CRef, while node
// definitions, plug-in items and the registrar are reached through raw pointers. A node is
// declared by taking a Factory from Application, creating an ICENodeDef, adding groups and ports
// to it, and passing it to PluginRegistrar::RegisterICENode, whose PluginItem then accepts
// categories. No class here deletes the pointer it holds, so copies of a handle address the same
// host object. ICENodeDef is declared ahead because Factory returns it before its definition.
class ICENodeDef;

// The derived X3DObject and Material add no fields, so their queries rest entirely on ref_. A
// reference of another kind than a scene object gives empty names and arrays, not an error.
class XSISDK_API SIObject {
 public:
  SIObject() = default;
  explicit SIObject(const CRef& ref) : ref_(ref) {}
  CString GetName() const;
  CString GetFullName() const;
  const CRef& GetRef() const { return ref_; }

 protected:
  CRef ref_;
};

class XSISDK_API Factory {
 public:
  ICENodeDef CreateICENodeDef(const CString& name, const CString& displayName);
};

class XSISDK_API X3DObject : public SIObject {
 public:
  X3DObject() = default;
  explicit X3DObject(const CRef& ref) : SIObject(ref) {}
  CRefArray GetMaterials() const;
};

class XSISDK_API Material : public SIObject {
 public:
  Material() = default;
  explicit Material(const CRef& ref) : SIObject(ref) {}
  CRefArray GetAllShaders() const;
};

class XSISDK_API Selection {
 public:
  explicit Selection(const CRefArray& items) : items_(items) {}
  CRefArray GetArray() const { return items_; }
  LONG GetCount() const { return static_cast<LONG>(items_.GetCount()); }

 private:
  CRefArray items_;
};

// Severities of log lines.
enum LogSeverity : LONG { siErrorMsg = 2, siWarningMsg = 4, siInfoMsg = 8, siVerboseMsg = 16 };

class XSISDK_API Application {
 public:
  CStatus LogMessage(const CString& text, LONG severity = siInfoMsg) const;
  Factory GetFactory() const { return Factory(); }
  X3DObject GetActiveSceneRoot() const;
  Selection GetSelection() const;
};

// Default construction leaves def_ null, and the same happens when no host is installed at
// creation. The methods then return a failure status, so a chain of calls on such a handle does
// nothing.
class XSISDK_API ICENodeDef {
 public:
  ICENodeDef() = default;
  explicit ICENodeDef(host::HostNodeDef* def) : def_(def) {}
  CStatus PutColor(LONG r, LONG g, LONG b);
  CStatus PutThreadingModel(LONG code);
  CStatus DefineCustomType(const CString& name, const CString& displayName,
                           const CString& description, LONG r, LONG g, LONG b);
  CStatus AddPortGroup(ULONG id, ULONG min, ULONG max, const CString& name);
  // An input of a data type, with its default value (possibly empty).
  CStatus AddInputPort(ULONG id, ULONG groupId, ULONG dataType, ULONG structure, ULONG context,
                       const CString& name, const CString& scriptName, const CValue& defaultValue,
                       ULONG typeMap, ULONG structureMap, ULONG contextMap);
  // An input of one of the custom types listed; no default.
  CStatus AddInputPort(ULONG id, ULONG groupId, const CStringArray& customTypes, ULONG structure,
                       ULONG context, const CString& name, const CString& scriptName, ULONG typeMap,
                       ULONG structureMap, ULONG contextMap);
  // Unlike an input, an output takes neither a port group nor a default value.
  CStatus AddOutputPort(ULONG id, ULONG dataType, ULONG structure, ULONG context,
                        const CString& name, const CString& scriptName, ULONG typeMap,
                        ULONG structureMap, ULONG contextMap);
  CStatus AddOutputPort(ULONG id, const CStringArray& customTypes, ULONG structure, ULONG context,
                        const CString& name, const CString& scriptName, ULONG typeMap,
                        ULONG structureMap, ULONG contextMap);
  host::HostNodeDef* impl() const { return def_; }

 private:
  host::HostNodeDef* def_ = nullptr;
};

class XSISDK_API PluginItem {
 public:
  PluginItem() = default;
  explicit PluginItem(host::HostPluginItem* item) : item_(item) {}
  CStatus PutCategories(const CString& categories);

 private:
  host::HostPluginItem* item_ = nullptr;
};

// The pointer passed in must be non-null and must outlive this object, because the methods
// dereference it without a test.
class XSISDK_API PluginRegistrar {
 public:
  explicit PluginRegistrar(host::HostRegistrar* reg) : reg_(reg) {}
  CStatus PutAuthor(const CString& author);
  CStatus PutName(const CString& name);
  CString GetName() const;
  CStatus PutVersion(LONG major, LONG minor);
  CStatus RegisterDisplayCallback(const CString& name);
  CStatus RegisterDisplayPass(const CString& name);
  PluginItem RegisterICENode(const ICENodeDef& def, CStatus* status = nullptr);

 private:
  host::HostRegistrar* reg_;
};

}  // namespace XSI
