// Value types of the host SDK stand-in: status, strings, variant values, arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(XSISDK_BUILDING)
#define XSISDK_API __declspec(dllexport)
#else
#define XSISDK_API __declspec(dllimport)
#endif
#else
#define XSISDK_API __attribute__((visibility("default")))
#endif

namespace XSI {

using LONG = int32_t;
using ULONG = uint32_t;

class CString;

// Result of a host operation. Code 0 is success; the plug-in returns 1 from
// one callback (an input that is not an array), which the host reports.
class XSISDK_API CStatus {
 public:
  enum Code : LONG { OK = 0, False = 1, Fail = -1, InvalidArgument = -2, Unexpected = -3 };
  CStatus(LONG code = OK) : code_(code) {}
  LONG GetCode() const { return code_; }
  bool Succeeded() const { return code_ == OK || code_ == False; }
  operator LONG() const { return code_; }
  bool operator==(const CStatus& o) const { return code_ == o.code_; }
  bool operator!=(const CStatus& o) const { return code_ != o.code_; }
  // Reports a failed status to the host (which records it); does nothing on success.
  void AssertSucceeded(const CString& message) const;

 private:
  LONG code_;
};

class CValue;

class XSISDK_API CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  CString(const std::string& s) : s_(s) {}
  // The host's text form of a value ("true"/"false", decimal numbers, ...).
  explicit CString(const CValue& v);
  const char* GetAsciiString() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  ULONG Length() const { return static_cast<ULONG>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  CString& operator+=(const CString& o) {
    s_ += o.s_;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  bool operator==(const CString& o) const { return s_ == o.s_; }
  bool operator!=(const CString& o) const { return s_ != o.s_; }
  bool operator<(const CString& o) const { return s_ < o.s_; }

 private:
  std::string s_;
};

// A variant value: empty, boolean, 32-bit integer, float, double, pointer or text.
class XSISDK_API CValue {
 public:
  enum Type { Empty, Bool, Long, Float, Double, Ptr, String, Vector3, Color4 };
  CValue() = default;
  CValue(bool b) : type_(Bool), l_(b ? 1 : 0) {}
  CValue(int v) : type_(Long), l_(v) {}
  CValue(long v) : type_(Long), l_(static_cast<LONG>(v)) {}
  CValue(unsigned v) : type_(Long), l_(static_cast<LONG>(v)) {}
  CValue(float v) : type_(Float), d_(v) {}
  CValue(double v) : type_(Double), d_(v) {}
  CValue(void* p) : type_(Ptr), p_(p) {}
  CValue(const char* s) : type_(String), s_(s ? s : "") {}
  CValue(const CString& s) : type_(String), s_(s.str()) {}
  // A vector of three floats, or a colour of four (r, g, b, a).
  static CValue Vector(float x, float y, float z) { return CValue(Vector3, x, y, z, 0.0f); }
  static CValue Color(float r, float g, float b, float a) { return CValue(Color4, r, g, b, a); }

  Type GetType() const { return type_; }
  bool IsEmpty() const { return type_ == Empty; }
  bool AsBool() const;
  LONG AsLong() const;
  float AsFloat() const { return static_cast<float>(AsDouble()); }
  double AsDouble() const;
  void* AsPtr() const { return type_ == Ptr ? p_ : nullptr; }
  CString GetAsText() const;
  // Components of a vector or colour (1 for a number, 0 for anything else).
  int ComponentCount() const;
  float GetComponent(int i) const;
  bool operator==(const CValue& o) const;
  bool operator!=(const CValue& o) const { return !(*this == o); }

 private:
  CValue(Type t, float a, float b, float c, float d) : type_(t), f_{a, b, c, d} {}
  Type type_ = Empty;
  float f_[4] = {0, 0, 0, 0};
  LONG l_ = 0;
  double d_ = 0.0;
  void* p_ = nullptr;
  std::string s_;
};

// Growable array with the host's array interface.
template <class T>
class CArray {
 public:
  CArray() = default;
  explicit CArray(ULONG n, const T& v = T()) : v_(n, v) {}
  ULONG GetCount() const { return static_cast<ULONG>(v_.size()); }
  void Resize(ULONG n) { v_.resize(n); }
  void Clear() { v_.clear(); }
  void Add(const T& x) { v_.push_back(x); }
  T& operator[](ULONG i) { return v_[i]; }
  const T& operator[](ULONG i) const { return v_[i]; }
  T* GetArray() { return v_.data(); }
  const T* GetArray() const { return v_.data(); }
  void Reserve(ULONG n) { v_.reserve(n); }

 private:
  std::vector<T> v_;
};

using CLongArray = CArray<LONG>;
using CFloatArray = CArray<float>;
using CDoubleArray = CArray<double>;
using CStringArray = CArray<CString>;

// A reference to a host object (a node instance's context, a scene object, ...).
// The plug-in only passes it back to the SDK classes that wrap it.
class XSISDK_API CRef {
 public:
  CRef() = default;
  CRef(int kind, void* object) : kind_(kind), object_(object) {}
  int kind() const { return kind_; }
  void* object() const { return object_; }
  bool IsValid() const { return object_ != nullptr; }

 private:
  int kind_ = 0;
  void* object_ = nullptr;
};

using CRefArray = CArray<CRef>;

}  // namespace XSI
