// Value types and the installed host.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "xsi/xsi_core.h"
#include "xsi/xsi_host.h"
#include "xsi/xsi_icenode.h"

namespace XSI {
namespace host {
namespace {
// Holds the process-wide host pointer and implements the conversions, text form and comparison of
// CValue, along with the byte sizes of ICE elements. In CValue, type_ decides which storage is
// meaningful: l_ for Bool and Long, d_ for Float and Double, p_ for Ptr, s_ for String, and f_ for
// Vector3 and Color4. Each method therefore switches on the tag before it reads.
HostApplication* g_host = nullptr;
}
void SetHost(HostApplication* app) {
  g_host = app;
}
HostApplication* GetHost() {
  return g_host;
}
}  // namespace host

// The status is handed over whether it succeeded or not, so judging it is up to the host. With no
// host installed the call does nothing.
void CStatus::AssertSucceeded(const CString& message) const {
  if (host::HostApplication* h = host::GetHost()) h->statusAssertion(*this, message);
}

CString::CString(const CValue& v) : s_(v.GetAsText().str()) {}

bool CValue::AsBool() const {
  switch (type_) {
    case Bool:
    case Long:
      return l_ != 0;
    case Float:
    case Double:
      return d_ != 0.0;
    case Ptr:
      return p_ != nullptr;
    case String:
      // The match is exact and case-sensitive: "True" and "2" both give false.
      return s_ == "true" || s_ == "1";
    default:
      return false;
  }
}

LONG CValue::AsLong() const {
  switch (type_) {
    case Bool:
    case Long:
      return l_;
    case Float:
    case Double:
      // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2. NaN and infinities have no
      // integer value and become 0.
      return std::isfinite(d_) ? static_cast<LONG>(d_) : 0;
    default:
      return 0;
  }
}

double CValue::AsDouble() const {
  switch (type_) {
    case Bool:
    case Long:
      return l_;
    case Float:
    case Double:
      return d_;
    default:
      return 0.0;
  }
}

CString CValue::GetAsText() const {
  char buf[64];
  switch (type_) {
    case Bool:
      return CString(l_ ? "true" : "false");
    case Long:
      std::snprintf(buf, sizeof buf, "%d", l_);
      return CString(buf);
    case Float:
      std::snprintf(buf, sizeof buf, "%g", static_cast<float>(d_));
      return CString(buf);
    case Double:
      // The shortest text that reads back as the same double.
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, d_);
        // 0.1 stops at 15 digits, 1.0/3 at 16, and 0.1+0.2 needs 17. NaN never compares equal, so
        // the loop runs out and buf keeps the last text.
        if (std::strtod(buf, nullptr) == d_) break;
      }
      return CString(buf);
    case Ptr:
      std::snprintf(buf, sizeof buf, "%p", p_);
      return CString(buf);
    case String:
      return CString(s_);
    case Vector3:
      std::snprintf(buf, sizeof buf, "%g,%g,%g", f_[0], f_[1], f_[2]);
      return CString(buf);
    case Color4:
      std::snprintf(buf, sizeof buf, "%g,%g,%g,%g", f_[0], f_[1], f_[2], f_[3]);
      return CString(buf);
    default:
      return CString();
  }
}

int CValue::ComponentCount() const {
  switch (type_) {
    case Bool:
    case Long:
    case Float:
    case Double:
      return 1;
    case Vector3:
      return 3;
    case Color4:
      return 4;
    default:
      return 0;
  }
}

float CValue::GetComponent(int i) const {
  if (type_ == Vector3 || type_ == Color4) return i >= 0 && i < 4 ? f_[i] : 0.0f;
  return i == 0 ? AsFloat() : 0.0f;
}

// Types must match first: Long 1 and Double 1.0 are unequal.
bool CValue::operator==(const CValue& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Empty:
      return true;
    case Bool:
    case Long:
      return l_ == o.l_;
    case Float:
    case Double:
      return d_ == o.d_;
    case Ptr:
      return p_ == o.p_;
    case String:
      return s_ == o.s_;
    case Vector3:
    case Color4:
      return f_[0] == o.f_[0] && f_[1] == o.f_[1] && f_[2] == o.f_[2] && f_[3] == o.f_[3];
  }
  return false;
}

ULONG ICEElementSize(ULONG dataType) {
  switch (dataType) {
    case ICEBool:
      return 1;
    case ICELong:
    case ICEFloat:
      return 4;
    case ICEVector3:
      return 12;
    case ICEMatrix44:
      return 64;
    case ICEColor4:
    case ICERotation:
      return 16;
    // An unlisted type yields 0, so check the result before dividing by it.
    default:
      return 0;
  }
}

}  // namespace XSI
