// Points and rectangles in float coordinates. A BRect's right and bottom edges
// are inclusive: a rectangle from 0 to 99 is 99 wide in Width() terms and
// covers 100 pixels, as the stored records expect.
#pragma once

#include <algorithm>
#include <cmath>

#include "SupportDefs.h"

// Value types for float geometry: points add and subtract by component, and rectangles are built
// from, moved by and tested against them. The OffsetBy, OffsetTo and InsetBy calls change the
// rectangle in place and return it for chaining, while the Copy forms work on a copy and leave the
// original alone. Edges are stored as given, never reordered, so IsValid is what tells whether a
// rectangle covers anything.
struct BPoint {
  float x = 0;
  float y = 0;
  constexpr BPoint() = default;
  constexpr BPoint(float x_, float y_) : x(x_), y(y_) {}
  void Set(float x_, float y_) {
    x = x_;
    y = y_;
  }
  BPoint operator+(const BPoint& o) const { return {x + o.x, y + o.y}; }
  BPoint operator-(const BPoint& o) const { return {x - o.x, y - o.y}; }
  BPoint& operator+=(const BPoint& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  BPoint& operator-=(const BPoint& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const BPoint& o) const { return !(*this == o); }
};

// The default edges, 0 to -1, make a new rectangle invalid, so it can start off a union built with
// operator|.
struct BRect {
  float left = 0;
  float top = 0;
  float right = -1;
  float bottom = -1;

  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  BRect(BPoint lt, BPoint rb) : left(lt.x), top(lt.y), right(rb.x), bottom(rb.y) {}

  void Set(float l, float t, float r, float b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  // Rounds the edge distance up, and like Width() does not count the extra pixel of the inclusive
  // edge: 0 to 99 gives 99, 0 to 10.2 gives 11.
  int32 IntegerWidth() const { return int32(std::ceil(right - left)); }
  int32 IntegerHeight() const { return int32(std::ceil(bottom - top)); }
  // A rectangle whose edges coincide, such as 5 to 5, is valid and covers one pixel.
  bool IsValid() const { return left <= right && top <= bottom; }
  BPoint LeftTop() const { return {left, top}; }
  BPoint RightBottom() const { return {right, bottom}; }
  BPoint LeftBottom() const { return {left, bottom}; }
  BPoint RightTop() const { return {right, top}; }

  BRect& OffsetBy(float dx, float dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
    return *this;
  }
  BRect& OffsetBy(BPoint p) { return OffsetBy(p.x, p.y); }
  // Moves by the difference to the current corner, so the size is carried along.
  BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
  BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
  BRect OffsetByCopy(float dx, float dy) const {
    BRect r = *this;
    return r.OffsetBy(dx, dy);
  }
  BRect OffsetToCopy(float x, float y) const {
    BRect r = *this;
    return r.OffsetTo(x, y);
  }
  // Each side moves inward, so the width shrinks by twice dx: 0 to 99 inset by 10 becomes 10 to
  // 89. Negative values enlarge. Insetting too far crosses the edges: 0 to 9 by 5 gives 5 to 4,
  // which is invalid.
  BRect& InsetBy(float dx, float dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
    return *this;
  }
  BRect InsetByCopy(float dx, float dy) const {
    BRect r = *this;
    return r.InsetBy(dx, dy);
  }

  bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  bool Contains(const BRect& r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  bool Intersects(const BRect& r) const {
    // Inclusive edges make a shared edge count as overlap: 0 to 9 meets 9 to 20, but not 10 to 20.
    return IsValid() && r.IsValid() &&
           !(r.left > right || r.right < left || r.top > bottom || r.bottom < top);
  }
  // Intersection.
  BRect operator&(const BRect& r) const {
    // Disjoint operands give crossed edges, so test the result with IsValid: 0 to 9 and 20 to 29
    // yield left 20, right 9.
    return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                 std::min(bottom, r.bottom));
  }
  // Smallest rectangle holding both (an invalid operand is ignored).
  BRect operator|(const BRect& r) const {
    if (!IsValid()) return r;
    if (!r.IsValid()) return *this;
    return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                 std::max(bottom, r.bottom));
  }
  bool operator==(const BRect& r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  bool operator!=(const BRect& r) const { return !(*this == r); }
};
// Four floats without padding.
static_assert(sizeof(BRect) == 16);
