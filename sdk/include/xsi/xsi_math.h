// Math value types of the host SDK stand-in (namespace XSI::MATH).
#pragma once

#include <cmath>
#include <cstdint>

#include "xsi/xsi_core.h"

namespace XSI {
namespace MATH {

class CVector3f {
 public:
  CVector3f() = default;
  CVector3f(float x, float y, float z) : x_(x), y_(y), z_(z) {}
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  float GetZ() const { return z_; }
  void Set(float x, float y, float z) { x_ = x, y_ = y, z_ = z; }
  void PutX(float v) { x_ = v; }
  void PutY(float v) { y_ = v; }
  void PutZ(float v) { z_ = v; }

 private:
  float x_ = 0, y_ = 0, z_ = 0;
};

class CVector3 {
 public:
  CVector3() = default;
  CVector3(double x, double y, double z) : x_(x), y_(y), z_(z) {}
  double GetX() const { return x_; }
  double GetY() const { return y_; }
  double GetZ() const { return z_; }
  void Set(double x, double y, double z) { x_ = x, y_ = y, z_ = z; }
  void PutX(double v) { x_ = v; }
  void PutY(double v) { y_ = v; }
  void PutZ(double v) { z_ = v; }
  double GetLength() const { return std::sqrt(x_ * x_ + y_ * y_ + z_ * z_); }
  double Dot(const CVector3& o) const { return x_ * o.x_ + y_ * o.y_ + z_ * o.z_; }

 private:
  double x_ = 0, y_ = 0, z_ = 0;
};

using CVector3Array = CArray<CVector3>;

class CColor4f {
 public:
  CColor4f() = default;
  CColor4f(float r, float g, float b, float a) : r_(r), g_(g), b_(b), a_(a) {}
  float GetR() const { return r_; }
  float GetG() const { return g_; }
  float GetB() const { return b_; }
  float GetA() const { return a_; }

 private:
  float r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

// 3x3 matrix of doubles, row major: Get(row, column).
class CMatrix3 {
 public:
  CMatrix3() { SetIdentity(); }
  void SetIdentity() {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m_[r][c] = r == c ? 1.0 : 0.0;
  }
  double Get(int row, int col) const { return m_[row][col]; }
  void SetValue(int row, int col, double v) { m_[row][col] = v; }
  void SetRow(int row, const CVector3& v) {
    m_[row][0] = v.GetX(), m_[row][1] = v.GetY(), m_[row][2] = v.GetZ();
  }

 private:
  double m_[3][3];
};

// A rotation, kept as a 3x3 matrix whose rows are the images of the x, y and z axes.
class CRotation {
 public:
  CRotation() = default;
  explicit CRotation(const CMatrix3& m) : m_(m) {}
  // Rotation of `angle` radians about an axis, right-handed.
  static CRotation FromAxisAngle(const CVector3& axis, double angle) {
    double len = axis.GetLength();
    double x = len > 0 ? axis.GetX() / len : 0, y = len > 0 ? axis.GetY() / len : 0,
           z = len > 0 ? axis.GetZ() / len : 0;
    double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CMatrix3 m;
    // Rows are the images of the axes (row vectors times matrix).
    m.SetValue(0, 0, c + x * x * k), m.SetValue(0, 1, x * y * k + z * s),
        m.SetValue(0, 2, x * z * k - y * s);
    m.SetValue(1, 0, y * x * k - z * s), m.SetValue(1, 1, c + y * y * k),
        m.SetValue(1, 2, y * z * k + x * s);
    m.SetValue(2, 0, z * x * k + y * s), m.SetValue(2, 1, z * y * k - x * s),
        m.SetValue(2, 2, c + z * z * k);
    return CRotation(m);
  }
  const CMatrix3& GetMatrix() const { return m_; }
  // The image of v: v.x·row0 + v.y·row1 + v.z·row2.
  CVector3 Apply(const CVector3& v) const {
    double x = v.GetX(), y = v.GetY(), z = v.GetZ();
    return CVector3(x * m_.Get(0, 0) + y * m_.Get(1, 0) + z * m_.Get(2, 0),
                    x * m_.Get(0, 1) + y * m_.Get(1, 1) + z * m_.Get(2, 1),
                    x * m_.Get(0, 2) + y * m_.Get(1, 2) + z * m_.Get(2, 2));
  }

 private:
  CMatrix3 m_;
};

// Scale, then rotation, then translation.
class CTransformation {
 public:
  void SetScaling(const CVector3& s) { scale_ = s; }
  void SetRotation(const CRotation& r) { rot_ = r; }
  void SetRotationFromMatrix3(const CMatrix3& m) { rot_ = CRotation(m); }
  void SetTranslation(const CVector3& t) { trans_ = t; }
  const CVector3& GetScaling() const { return scale_; }
  const CRotation& GetRotation() const { return rot_; }
  const CVector3& GetTranslation() const { return trans_; }
  // The image of a point: scaled, rotated, then translated.
  CVector3 MapPoint(const CVector3& p) const {
    CVector3 s(p.GetX() * scale_.GetX(), p.GetY() * scale_.GetY(), p.GetZ() * scale_.GetZ());
    CVector3 r = rot_.Apply(s);
    return CVector3(r.GetX() + trans_.GetX(), r.GetY() + trans_.GetY(), r.GetZ() + trans_.GetZ());
  }

 private:
  CVector3 scale_{1, 1, 1};
  CRotation rot_;
  CVector3 trans_;
};

// Deterministic pseudo-random generator; GetNext returns values in [0, 2^30).
class CRandom {
 public:
  explicit CRandom(uint32_t seed = 0) : state_(seed) {}
  void SetSeed(uint32_t seed) { state_ = seed; }
  uint32_t GetNext() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 2) & 0x3FFFFFFFu;
  }

 private:
  uint32_t state_;
};

}  // namespace MATH
}  // namespace XSI
