// How a picture is turned between the way it is stored and the way it
// stands upright: one of the eight turns and mirrors of a rectangle, as the
// EXIF orientation names them (1 to 8), and --rotate's quarter turns after
// that. Every rule of mapping an upright pixel to a stored one is here.
#pragma once
#include <cstdint>

// Counted from the top-left corner, as EXIF and every picture library
// count: the upright pixel at column u of row r (from the top) is the
// stored pixel at column a, row b, where (a, b) is (u, r), or (r, u) when
// transposed; then a counts from the right where mirrored (flipx) and b
// from the bottom where flipped (flipy).
struct Orientation {
  bool transposed = false;
  bool flipx = false;
  bool flipy = false;
  bool operator==(const Orientation&) const = default;
};

constexpr Orientation UPRIGHT{};
// A quarter turn clockwise (EXIF 6): the stored picture's left column, read
// from its bottom up, is the upright picture's top row.
constexpr Orientation CLOCKWISE{true, false, true};

// The turn an EXIF orientation value says the stored picture needs to stand
// upright: 1 none, 2 mirrored, 3 half a turn, 4 flipped, 5 transposed, 6 a
// quarter turn clockwise, 7 transversed, 8 a quarter turn anticlockwise.
// Any other value is taken as 1.
constexpr Orientation FromExif(unsigned v) {
  switch (v) {
    case 2: return {false, true, false};
    case 3: return {false, true, true};
    case 4: return {false, false, true};
    case 5: return {true, false, false};
    case 6: return {true, false, true};
    case 7: return {true, true, true};
    case 8: return {true, true, false};
    default: return UPRIGHT;
  }
}

// first, then then applied to the picture first makes: the mirrors of then
// move to the other axis where first transposes.
constexpr Orientation Then(Orientation first, Orientation then) {
  if (first.transposed)
    return {first.transposed != then.transposed, first.flipx != then.flipy,
            first.flipy != then.flipx};
  return {then.transposed, first.flipx != then.flipx, first.flipy != then.flipy};
}

// o, then quarter turns clockwise (0 to 3).
constexpr Orientation Turned(Orientation o, unsigned quarters) {
  for (unsigned k = 0; k < quarters % 4u; ++k) o = Then(o, CLOCKWISE);
  return o;
}
static_assert(Turned(UPRIGHT, 1) == FromExif(6) && Turned(UPRIGHT, 2) == FromExif(3) &&
              Turned(UPRIGHT, 3) == FromExif(8) && Turned(FromExif(2), 1) == FromExif(7) &&
              Turned(FromExif(6), 3) == UPRIGHT && Turned(FromExif(5), 1) == FromExif(2));

// The stored picture is width by height; the upright one has its sides
// swapped where transposed.
struct PixelAt {
  uint32_t x, y;
};
// The stored pixel (column x, line y counted from the bottom, as the
// steppers count) of upright column u, line v counted from the bottom, in
// a stored picture of width by height.
constexpr PixelAt StoredPixel(Orientation o, uint32_t width, uint32_t height, uint32_t u,
                              uint32_t v) {
  const uint32_t uprightheight = o.transposed ? width : height;
  const uint32_t r = uprightheight - 1 - v;  // from the top
  uint32_t a = o.transposed ? r : u, b = o.transposed ? u : r;
  if (o.flipx) a = width - 1 - a;
  if (o.flipy) b = height - 1 - b;
  return {a, height - 1 - b};
}
