// Registration classes: each forwards to the installed host.
#include "xsi/xsi_registration.h"

namespace XSI {
namespace {
// Implements the scene and registration wrappers by passing calls to the installed host or to the
// host object a handle holds. The host is fetched anew at each use, so one installed later is
// picked up by the next call. Without it, scene and selection queries return empty objects, and
// the factory returns a definition handle around null, which later calls answer with kNoHost and
// RegisterICENode refuses. Ports are first collected in a host::PortDecl and then sent with a
// single addPort call.
host::HostApplication* app() {
  return host::GetHost();
}
// Also returned when a definition or plug-in item handle is null, so this status can appear while
// a host is installed.
const CStatus kNoHost(CStatus::Unexpected);
}  // namespace

CString SIObject::GetName() const {
  // Both tests are needed before the cast: the kind says what the pointer may be cast to, and the
  // pointer itself may still be null.
  if (ref_.kind() == host::RefSceneObject && ref_.object())
    return static_cast<host::HostSceneObject*>(ref_.object())->name();
  return CString();
}

CString SIObject::GetFullName() const {
  if (ref_.kind() == host::RefSceneObject && ref_.object())
    return static_cast<host::HostSceneObject*>(ref_.object())->fullName();
  return CString();
}

CRefArray X3DObject::GetMaterials() const {
  if (ref_.kind() == host::RefSceneObject && ref_.object())
    return static_cast<host::HostSceneObject*>(ref_.object())->materials();
  return CRefArray();
}

// Materials and 3D objects share the kind RefSceneObject, so this check cannot tell them apart.
// Wrapping a 3D object's reference in a Material still reaches the host, which decides what
// shaders() returns.
CRefArray Material::GetAllShaders() const {
  if (ref_.kind() == host::RefSceneObject && ref_.object())
    return static_cast<host::HostSceneObject*>(ref_.object())->shaders();
  return CRefArray();
}

CStatus Application::LogMessage(const CString& text, LONG severity) const {
  // The severity is passed on unfiltered; without a host the text is dropped, and only the
  // returned status shows it.
  if (!app()) return kNoHost;
  app()->log(text, severity);
  return CStatus::OK;
}

X3DObject Application::GetActiveSceneRoot() const {
  return app() ? X3DObject(app()->activeSceneRoot()) : X3DObject();
}

Selection Application::GetSelection() const {
  return Selection(app() ? app()->selection() : CRefArray());
}

// A failed creation is not reported here. It shows up in the first call on the returned handle,
// which gives kNoHost, so check the status of those calls.
ICENodeDef Factory::CreateICENodeDef(const CString& name, const CString& displayName) {
  return ICENodeDef(app() ? app()->createNodeDef(name, displayName) : nullptr);
}

CStatus ICENodeDef::PutColor(LONG r, LONG g, LONG b) {
  return def_ ? def_->putColor(r, g, b) : kNoHost;
}
CStatus ICENodeDef::PutThreadingModel(LONG code) {
  return def_ ? def_->putThreadingModel(code) : kNoHost;
}
CStatus ICENodeDef::DefineCustomType(const CString& name, const CString& displayName,
                                     const CString& description, LONG r, LONG g, LONG b) {
  return def_ ? def_->defineCustomType(name, displayName, description, r, g, b) : kNoHost;
}
CStatus ICENodeDef::AddPortGroup(ULONG id, ULONG min, ULONG max, const CString& name) {
  return def_ ? def_->addPortGroup(id, min, max, name) : kNoHost;
}

CStatus ICENodeDef::AddInputPort(ULONG id, ULONG groupId, ULONG dataType, ULONG structure,
                                 ULONG context, const CString& name, const CString& scriptName,
                                 const CValue& defaultValue, ULONG typeMap, ULONG structureMap,
                                 ULONG contextMap) {
  if (!def_) return kNoHost;
  host::PortDecl p;
  p.input = true, p.id = id, p.group = groupId, p.dataType = dataType;
  p.structure = structure, p.context = context, p.name = name, p.scriptName = scriptName;
  // hasDefault is set even if defaultValue is an empty CValue, so the host sees that this overload
  // was used. Test the value itself to learn whether it holds anything.
  p.defaultValue = defaultValue, p.hasDefault = true;
  p.typeMap = typeMap, p.structureMap = structureMap, p.contextMap = contextMap;
  return def_->addPort(p);
}

// Here customTypes is filled in place of dataType. The data type and both default-value fields
// keep whatever PortDecl initialises them to.
CStatus ICENodeDef::AddInputPort(ULONG id, ULONG groupId, const CStringArray& customTypes,
                                 ULONG structure, ULONG context, const CString& name,
                                 const CString& scriptName, ULONG typeMap, ULONG structureMap,
                                 ULONG contextMap) {
  if (!def_) return kNoHost;
  host::PortDecl p;
  p.input = true, p.id = id, p.group = groupId, p.customTypes = customTypes;
  p.structure = structure, p.context = context, p.name = name, p.scriptName = scriptName;
  p.typeMap = typeMap, p.structureMap = structureMap, p.contextMap = contextMap;
  return def_->addPort(p);
}

CStatus ICENodeDef::AddOutputPort(ULONG id, ULONG dataType, ULONG structure, ULONG context,
                                  const CString& name, const CString& scriptName, ULONG typeMap,
                                  ULONG structureMap, ULONG contextMap) {
  if (!def_) return kNoHost;
  host::PortDecl p;
  // The group and default-value fields are not set for outputs and keep their PortDecl initial
  // values. The input flag is what separates the two directions, as both go through addPort.
  p.input = false, p.id = id, p.dataType = dataType;
  p.structure = structure, p.context = context, p.name = name, p.scriptName = scriptName;
  p.typeMap = typeMap, p.structureMap = structureMap, p.contextMap = contextMap;
  return def_->addPort(p);
}

CStatus ICENodeDef::AddOutputPort(ULONG id, const CStringArray& customTypes, ULONG structure,
                                  ULONG context, const CString& name, const CString& scriptName,
                                  ULONG typeMap, ULONG structureMap, ULONG contextMap) {
  if (!def_) return kNoHost;
  host::PortDecl p;
  p.input = false, p.id = id, p.customTypes = customTypes;
  p.structure = structure, p.context = context, p.name = name, p.scriptName = scriptName;
  p.typeMap = typeMap, p.structureMap = structureMap, p.contextMap = contextMap;
  return def_->addPort(p);
}

// An item from a failed registration holds null, so calling this without checking the registration
// status is allowed and returns kNoHost.
CStatus PluginItem::PutCategories(const CString& categories) {
  return item_ ? item_->putCategories(categories) : kNoHost;
}

CStatus PluginRegistrar::PutAuthor(const CString& author) {
  return reg_->putAuthor(author);
}
CStatus PluginRegistrar::PutName(const CString& name) {
  return reg_->putName(name);
}
CString PluginRegistrar::GetName() const {
  return reg_->name();
}
CStatus PluginRegistrar::PutVersion(LONG major, LONG minor) {
  return reg_->putVersion(major, minor);
}
CStatus PluginRegistrar::RegisterDisplayCallback(const CString& name) {
  return reg_->registerDisplayCallback(name);
}
CStatus PluginRegistrar::RegisterDisplayPass(const CString& name) {
  return reg_->registerDisplayPass(name);
}
PluginItem PluginRegistrar::RegisterICENode(const ICENodeDef& def, CStatus* status) {
  // A null definition is stopped here and never reaches the registrar. That case and a refusal by
  // the host both end as a null item and so as the same Fail status.
  host::HostPluginItem* item = def.impl() ? reg_->registerNode(def.impl()) : nullptr;
  // The status pointer is optional. A caller that passes none can still notice a failure, because
  // PutCategories on the returned item then fails.
  if (status) *status = item ? CStatus(CStatus::OK) : CStatus(CStatus::Fail);
  return PluginItem(item);
}

}  // namespace XSI
