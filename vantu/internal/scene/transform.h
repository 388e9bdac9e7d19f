// Affine: the 2-D projective transform carried by every scene operation and glyph.
#pragma once

namespace vantu::scene {

struct Rect;

// The row-major matrix [[A, C, X], [B, D, Y], [G, H, w]] acting on column vectors (x, y, 1), with
// w = -1 when Behind is set and +1 otherwise. Set false means the identity whatever the fields
// hold, and every constructor and result that equals the identity is the zero value.
struct Affine {
  float A = 0, B = 0, C = 0, D = 0, X = 0, Y = 0, G = 0, H = 0;
  bool Set = false;
  // A perspective matrix whose normalised w is negative: the plane is seen from behind.
  bool Behind = false;

  // a.Mul(b) applies b first and then a.
  Affine Mul(const Affine& b) const;
  float W(float x, float y) const;
  void Point(float x, float y, float* ox, float* oy) const;
  void VectorAt(float px, float py, float vx, float vy, float* ox, float* oy) const;
  // The inverse; false when the transform cannot be inverted.
  bool Inverse(Affine* out) const;
  // The axis-aligned bounds (x, y, width, height) of the transformed rectangle.
  Rect Bounds(float x, float y, float w, float h) const;
  // The transform in device pixels of one expressed in layout points.
  Affine Pixels(float scale) const;
  // True with the offset when the transform is set and a pure translation.
  bool Translation(float* x, float* y) const;
  bool Perspective() const;
};

Affine Projective(float a, float b, float c, float d, float x, float y, float g, float h);
Affine Translation(float x, float y);
Affine Scaling(float sx, float sy);
Affine Matrix(float a, float b, float c, float d, float x, float y);
// Rotation about the origin; positive angles turn clockwise on screen (y points down).
Affine Rotation(float degrees);

}  // namespace vantu::scene
