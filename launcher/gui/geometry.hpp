// Points and rectangles in window pixels.
//
// Index:
//   point          integer position or size (layout works in whole pixels)
//   pointF         fractional position (painting may fall between pixels)
//   rectF          axis-aligned rectangle [x0, x1) x [y0, y1)
//   rectOf         a rectangle from its origin and size
//   width, height  a rectangle's extent
//   isEmpty        no area (x1 <= x0 or y1 <= y0)
//   intersect      the overlap of two rectangles (may be empty)
//   contains       a point inside a rectangle (left/top edges in, right/bottom edges out)
#pragma once

#include <algorithm>

namespace quillmar {

struct point {
    int x = 0, y = 0;
    friend bool operator==(const point&, const point&) = default;
};

struct pointF {
    float x = 0, y = 0;
    friend bool operator==(const pointF&, const pointF&) = default;
};

struct rectF {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const rectF&, const rectF&) = default;
};

inline rectF rectOf(float x, float y, float w, float h) { return rectF{x, y, x + w, y + h}; }
inline rectF rectOf(point origin, point size) {
    return rectOf(static_cast<float>(origin.x), static_cast<float>(origin.y), static_cast<float>(size.x),
                  static_cast<float>(size.y));
}
inline float width(const rectF& r) { return r.x1 - r.x0; }
inline float height(const rectF& r) { return r.y1 - r.y0; }
inline bool isEmpty(const rectF& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }
inline rectF intersect(const rectF& a, const rectF& b) {
    return rectF{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
inline bool contains(const rectF& r, pointF p) { return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1; }

}  // namespace quillmar
