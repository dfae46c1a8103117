// The conversion pass: its state, the per-run set-up, the row stepping and
// the grouping of the lanes. Every shortcut here is exact, and the comments
// say why; the tests check each one against the plain kernel.
#include "convert/pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "convert/dither_lanes.h"
#include "convert/geometry.h"
#include "convert/lanes_neon.h"
#include "convert/lanes_sse2.h"

namespace {

// A source colour scaled as the quantiser takes it (ScaleComponent), red,
// green, blue, and a fourth value that stays 0: the 8 bytes a lane loads.
using ScaledColour = std::array<int16_t, 4>;

// The errors e of a pixel lie in [-2048, 2047]: a 16-bit difference divided
// by 16 with truncation. Tables over e are indexed by e + 2048.
constexpr int EMIN = -2048;
constexpr std::size_t ECOUNT = 4096;

// The lanes' byte sources start this far into their slots, so that lanes
// outside their line read inside the slot.
constexpr std::size_t BYTESFRONT = 3 * SLACK;

// The rows of the lanes' per-line arrays, for a run of width columns: a
// slot's scaled colours, its bytes, a line's indices and its 4-bit line
// (Pack's 8 bytes for every 16 columns), each row rounded up to 64 bytes.
constexpr std::size_t Rounded64(std::size_t bytes) { return (bytes + 63u) / 64u * 64u; }
constexpr std::size_t ScaledRow(std::size_t width) {
  return Rounded64(sizeof(ScaledColour) * (SLACK + width + SLACK)) / sizeof(ScaledColour);
}
constexpr std::size_t BytesRow(std::size_t width) {
  return Rounded64(BYTESFRONT + 3 * (width + SLACK + BLOCK) + 4);
}
constexpr std::size_t PalRow(std::size_t width) { return Rounded64(SLACK + width + 2 * SLACK); }
constexpr std::size_t PackedRow(std::size_t width) { return Rounded64((width + 15u) / 16u * 8u); }
constexpr std::size_t ErryRow(std::size_t width) { return Rounded64(2 * (width + 2 * SLACK)) / 2; }
static_assert(PackedRow(MAXWIDTH) >= MAXLINEBYTES4);

// Where the arrays of columns of a run of width columns lie in the pass's
// room, one after another, so that the pages a run touches follow its
// width, not the widest: the column map, erry (its three rows), then a
// group's arrays (GroupRoom). Each starts at a multiple of 64 bytes.
struct Room {
  std::size_t colmap, erry, group, size;
};
// A group's arrays, from their start: the steps, the lines' indices and
// packed lines, then the sources, as scaled colours or as bytes (a run
// takes one of them).
struct GroupRoom {
  std::size_t steps, pal, olines, sources, size;
};
constexpr GroupRoom GroupRoomFor(std::size_t width) {
  GroupRoom g{};
  g.steps = 0;
  g.pal = g.steps + Rounded64((width + 2 * SLACK) * GROUP);
  g.olines = g.pal + GROUP * PalRow(width);
  g.sources = g.olines + GROUP * PackedRow(width);
  g.size = g.sources + std::max(GROUP * BytesRow(width), GROUP * sizeof(ScaledColour) * ScaledRow(width));
  return g;
}
constexpr Room RoomFor(std::size_t width) {
  Room r{};
  r.colmap = 0;
  r.erry = r.colmap + Rounded64(sizeof(uint16_t) * width);
  r.group = r.erry + 3 * sizeof(int16_t) * ErryRow(width);
  r.size = r.group + GroupRoomFor(width).size;
  return r;
}

// The most groups in the making at once where the lines are made by
// threads: four for each thread, so that the run's thread fills the next
// groups while the threads make theirs, and is seldom held up by the one
// it hands over next (two make J4 some 3 % slower).
constexpr std::size_t GROUPSPERTHREAD = 4;
constexpr std::size_t MAXGROUPS = GROUPSPERTHREAD * MAXPASSTHREADS;
// The palette path's groups are larger (the working values of every line,
// as read and as the lanes take them): two for each thread, which hold
// 1024 x 1024 some 7 % faster than four and touch half the pages.
constexpr std::size_t DITHERGROUPSPERTHREAD = 2;
// And no more than their arrays beyond the first fit in this (a group of
// the widest lines takes 22 MB, of 1024 columns at most 0.4 MB), but two:
// a wide group takes long enough that fewer keep the threads busy.
constexpr std::size_t MOREROOM = std::size_t{64} << 20;

// A group's lines in the making, with its arrays (as GroupRoomFor lays
// them out): what a group of lines made (the index in each lane at every
// step, a row of 8, 16 or 32 bytes; then the indices of each line, column
// x at SLACK + x, 0 past the width; then the lines as written) and the
// lanes' sources for the input lines the group takes (slots): the scaled
// source colour of every output column x (at SLACK + x), or from byte
// BYTESFRONT on the blue, green and red bytes of every output column: the
// input line's from column colmap[0] on, as read (Raw), or as gathered
// (RawMapped, Indexed). Only the one the run uses is touched, and only the
// slots its groups take, each cleared around its line when first loaded
// (PrepareSlot), as each page of memory touched costs time.
struct Lines {
  uint8_t* steps;
  uint8_t* pal;
  uint8_t* olines;
  ScaledColour* scaled;
  uint8_t* bytes;
  // The lines taken and not yet made: n of them, line i from the source in
  // slots[i], made for input line irows[i].
  std::size_t n;
  std::array<std::size_t, GROUP> slots;
  std::array<uint16_t, GROUP> irows;
  std::size_t slot;  // where the input line loaded last here went
  // Each group's new lines take the slots from 0 up, passing over the one
  // whose line it takes on from the group before (carried, or GROUP where
  // none), so that a run whose groups take few input lines touches few
  // slots; fresh is the next. Slots [0, ready) have their room around the
  // line cleared (PrepareSlot).
  std::size_t fresh, carried, ready;
  LaneJob job;  // the run's part, and the group's lines
  // The palette path's group, where threads make its lines (its arrays in
  // the pass's more; the run's thread alone takes the lanes' first).
  DitherGroup dg;
  // Made by a thread: the group's number in the run, and the group made
  // before it, whose erry it takes (nullptr for the first); how far it
  // has come, (unit << 17) + the columns of erry it has made, written by
  // its thread alone; and the groups made here so far, for the run's
  // thread to wait on. The last two are shared by the threads, plain
  // fields taken as atomic (Shared), so that making a pass writes nothing
  // here: every page a run touches costs time, and the groups are many.
  uint32_t unit;
  Lines* above;
  alignas(64) uint64_t progress;
  alignas(64) uint32_t finished;
};

// A field shared by the threads, read and written as an atomic.
template <class T>
std::atomic_ref<T> Shared(T& x) {
  return std::atomic_ref<T>(x);
}

// Where a group's progress counts from: above any count of an earlier
// group in the same place (every count is at most the width).
constexpr uint64_t Mark(uint32_t unit) { return uint64_t{unit} << 17u; }
static_assert(MAXWIDTH < 1u << 17);

}  // namespace

struct Pass {
  // Everything of a run but its columns first, then what a run uses of
  // each array of columns from its start, the arrays the default path uses
  // first: a run touches the pages its own width takes, few more.

  // The run's.
  Kernel kernel;
  const Parameters* params;
  const ColorTable* ColorsIn;
  uint16_t bitcount;
  Crop columns, rows;
  uint16_t width;  // outW
  uint16_t outH;
  // The bits of the lines handed back; a line at those bits where the
  // kernel makes it at others (the palette path's lines, and the sixteen
  // colours' at 8 bits).
  uint16_t bits;
  bool widen;  // the sixteen colours' 4-bit lines handed back at 8 bits
  PassPlan plan;  // what StartPass chose

  // Per run, for the lanes: ScaleComponent of every source byte and of
  // every table entry, the table's colours as bytes (blue, green, red from
  // the lowest; and as three planes of 256 bytes for the AVX-512 loading
  // where the processor has AVX-512VBMI for it).
  std::array<std::array<int16_t, 256>, 3> mulv;
  std::array<ScaledColour, 256> srcv;
  std::array<uint32_t, 256> srcb;
  std::array<uint8_t, 3 * 256> planes;
  bool vbmi;
  LaneJob job;  // its run-long part, set by StartPass
  // The lines made at once: the kernel's lanes, and no fewer than 16
  // (where made by threads, the kernel's lanes alone).
  std::size_t group;
  // The input line loaded last, into which group's slots, and whether
  // any was.
  uint16_t irow;
  Lines* holder;
  bool loaded;
  uint16_t made;     // the output lines handed back so far
  uint16_t taken;    // where threads make the palette path's lines: those taken so far
  std::size_t scaledrow, bytesrow, erryrow, palrow, packedrow;  // the run's row lengths
  // The palette path's rules, where the run has them.
  const DitherRules* dither;

  // The arrays of columns, in the palette lanes' room (dl.room: a run
  // takes the sixteen colours' path or the palette's, never both) as
  // RoomFor lays them out for the run: the input column of every output
  // column (colmap[x]); the lanes' per-line arrays, each holding its rows
  // one after another at the run's row length (ScaledRow and the others):
  // erry[clr][x] at erry[clr * erryrow + x], cleared once per run, as
  // ErrorState's (up to width + 2 * SLACK); and the first group's arrays
  // (Lines).
  uint16_t* colmap;
  int16_t* erry;
  // The groups in the making: one where the run's thread makes the lines;
  // where threads do, ngroups of them, group u of the run in
  // groups[u % ngroups], the arrays of all but the first in more, as
  // GroupRoomFor lays them out one after another (moresize bytes, kept for
  // later runs). The fields every run touches first, the first group next
  // to them.
  std::size_t ngroups;
  bool threaded;  // the run's lines made by threads (RunPass; TakeLine never)
  std::unique_ptr<uint8_t, decltype(&std::free)> more{nullptr, &std::free};
  std::size_t moresize;
  std::array<std::thread, MAXPASSTHREADS> workers;
  // The threads' side: groups numbered below dispatched (less ENDED) are
  // ready to be made, and the ones numbered from claimed on are not yet
  // taken by a thread.
  alignas(64) uint32_t dispatched;  // Shared
  alignas(64) uint32_t claimed;     // Shared
  std::array<Lines, MAXGROUPS> groups;
  // The diagonal share for every e (at e - EMIN, in the table mode only),
  // and, for RawMapped, the byte offset in the input line of output column
  // x's source.
  std::array<std::array<int16_t, ECOUNT>, 3> diag;
  std::array<uint32_t, MAXWIDTH> offset;
  // A 4-bit line as one table index per input column (32 more to spare).
  std::array<uint8_t, MAXINWIDTH + 64> nibbles;

  // The plain kernel's carried error.
  ErrorState es;

  // The palette path: its tables, its carried error and the indices of
  // the line made (convert/dither.h).
  DitherTables dt;
  DitherState ds;
  // Its lanes, where the run takes them (convert/dither_lanes.h).
  DitherLanes dl;
  std::array<uint8_t, MAXWIDTH> index;
  std::array<uint8_t, MAXLINEBYTES> line;
};

namespace {

// The rows of the per-line arrays, at the run's row lengths.
ScaledColour* ScaledOf(const Pass& ps, Lines& g, std::size_t slot) {
  return g.scaled + slot * ps.scaledrow;
}
uint8_t* BytesOf(const Pass& ps, Lines& g, std::size_t slot) { return g.bytes + slot * ps.bytesrow; }
int16_t* ErryOf(Pass& ps, std::size_t clr) { return ps.erry + clr * ps.erryrow; }
const int16_t* ErryOf(const Pass& ps, std::size_t clr) { return ps.erry + clr * ps.erryrow; }
[[maybe_unused]] uint8_t* PalOf(const Pass& ps, Lines& g, std::size_t line) {
  return g.pal + line * ps.palrow;
}
[[maybe_unused]] uint8_t* PackedOf(const Pass& ps, Lines& g, std::size_t line) {
  return g.olines + line * ps.packedrow;
}

// Puts a group's arrays at room (GroupRoomFor).
void LayGroup(Lines& g, uint8_t* room, uint16_t width) {
  const GroupRoom r = GroupRoomFor(width);
  g.steps = room + r.steps;
  g.pal = room + r.pal;
  g.olines = room + r.olines;
  g.scaled = reinterpret_cast<ScaledColour*>(room + r.sources);
  g.bytes = room + r.sources;
}

// Lays the room out for a run of width columns (RoomFor).
void LayRoom(Pass& ps, uint16_t width) {
  const Room r = RoomFor(width);
  static_assert(RoomFor(MAXWIDTH).size <= sizeof(ps.dl.room));
  uint8_t* room = ps.dl.room.data();
  ps.colmap = reinterpret_cast<uint16_t*>(room + r.colmap);
  ps.erry = reinterpret_cast<int16_t*>(room + r.erry);
  LayGroup(ps.groups[0], room + r.group, width);
  ps.scaledrow = ScaledRow(width);
  ps.bytesrow = BytesRow(width);
  ps.erryrow = ErryRow(width);
  ps.palrow = PalRow(width);
  ps.packedrow = PackedRow(width);
}

}  // namespace

void PassDeleter::operator()(Pass* p) const {
  p->~Pass();
  std::free(p);
}

PassPtr NewPass() {
  // Zeroed pages the run never touches cost nothing: calloc leaves them to
  // the system, where new would write every byte.
  void* room = std::calloc(1, sizeof(Pass));
  if (room == nullptr) throw std::bad_alloc();
  return PassPtr(new (room) Pass);
}

namespace {

// The rules' diagonal share for a previous pixel's error e of component clr.
constexpr int16_t ShareOfE(const Parameters& p, std::size_t clr, int16_t e) {
  return DiagonalShare(p, clr, mul16(p.PROPX[clr], e));
}

// A source colour as the quantiser takes it, from the per-run table.
ScaledColour ScaleColour(const Pass& ps, const ColorTriple& c) {
  return {ps.mulv[0][Component(c, 0)], ps.mulv[1][Component(c, 1)], ps.mulv[2][Component(c, 2)],
          0};
}

// The sources: the column map, the scaled colours and where the lanes take
// their sources from. 24-bit sources the multipliers leave as they are go
// to the lanes as read where a line's columns are one to one with the
// input's (the columns the output takes copied into a slot), and
// gathered through the column map otherwise; 4- and 8-bit sources become
// their table colours, as bytes where the multipliers leave them as they
// are.
LaneSource PlanSources(Pass& ps) {
  const Parameters& p = *ps.params;
  const Crop& crop = ps.columns;
  const uint16_t outW = ps.width;
  // The column stepper gives the same columns on every line: run it once.
  ColStepper cs;
  for (StartCols(cs, crop, outW); cs.ocol < outW; ++cs.ocol)
    ps.colmap[cs.ocol] = AdvanceCol(cs, asu16(crop.cropwidth), outW);
  // Two loops without a branch, which the compiler makes a few vector
  // instructions each.
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (std::size_t s = 0; s < 256; ++s)
      ps.mulv[clr][s] = ScaleComponent(p, clr, static_cast<uint8_t>(s));
  bool unscaled = true;  // every multiplier leaves s as it is
  for (std::size_t clr = 0; clr < 3; ++clr)
    for (std::size_t s = 0; s < 256; ++s) unscaled &= ps.mulv[clr][s] == static_cast<int16_t>(s);
  bool contiguous = true;
  for (std::size_t x = 1; x < outW; ++x)
    contiguous = contiguous && ps.colmap[x] == ps.colmap[x - 1] + 1u;
  ps.job.source = !unscaled          ? LaneSource::Scaled
                  : ps.bitcount != 24 ? LaneSource::Indexed
                  : contiguous        ? LaneSource::Raw
                                      : LaneSource::RawMapped;
  if (ps.bitcount != 24)
    for (std::size_t i = 0; i < 256; ++i) {
      const ColorTriple& c = (*ps.ColorsIn)[i];
      ps.srcv[i] = ScaleColour(ps, c);
      ps.srcb[i] = uint32_t{c.blue} | uint32_t{c.green} << 8u | uint32_t{c.red} << 16u;
      ps.planes[i] = c.blue;
      ps.planes[256 + i] = c.green;
      ps.planes[512 + i] = c.red;
    }
  if (ps.job.source == LaneSource::RawMapped)
    for (std::size_t x = 0; x < outW; ++x) ps.offset[x] = 3u * ps.colmap[x];
  return ps.job.source;
}

// The interval of the errors e component clr can have in any picture, when
// it can be found without any 16-bit wrap, v0 (the scaled source) in [v0lo,
// v0hi]. Start from no error at all; the errors that can arise from errors
// in E (errx: PROPX times the e to the left, or 0; erry: PROPY times the e
// above plus zeff times the e above and to the left, or 0; the scaled
// source anywhere in its range; every colour ColourIndex can give) widen E
// until nothing new comes. By induction over the pixels in the order they
// are made, every e a run computes lies in that E, since each is computed
// from earlier ones only. While every bound stays inside 16 bits the 16-bit
// arithmetic is the exact one, so the interval arithmetic here is exact
// too. False when E would leave 16 bits (shares adding up to more than 16,
// say).
constexpr bool ErrorBound(const Parameters& p, std::size_t clr, int16_t zeff, int32_t v0lo,
                          int32_t v0hi, int32_t& elo, int32_t& ehi) {
  struct Range {
    int32_t lo, hi;
  };
  // The colours the component can be given: its value's comparisons in
  // ColourIndex change only at its thresholds, so between two of them they
  // hold for the whole stretch; the other components take every value that
  // changes one of theirs. Each stretch keeps each output value once.
  struct Colour {
    Range v;
    int32_t out;
  };
  std::array<Colour, 16> colours{};  // at most 4 stretches of 4 values
  std::size_t ncolours = 0;
  const auto cuts = [&p](std::size_t c) {
    std::array<int16_t, 4> k{INT16_MIN, p.LOTHRESH[c], p.HITHRESH[c], p.GRAYTHRESH};
    std::sort(k.begin(), k.end());
    return k;
  };
  const std::array<int16_t, 4> own = cuts(clr), a = cuts((clr + 1) % 3), b = cuts((clr + 2) % 3);
  for (std::size_t k = 0; k < own.size(); ++k) {
    if (k + 1 < own.size() && own[k] == own[k + 1]) continue;
    const Range stretch{own[k], k + 1 < own.size() ? own[k + 1] - 1 : INT16_MAX};
    const std::size_t from = ncolours;
    for (const int16_t va : a)
      for (const int16_t vb : b) {
        Triple16 v{};
        v[clr] = own[k];
        v[(clr + 1) % 3] = va;
        v[(clr + 2) % 3] = vb;
        const int32_t out = Component(COLORSOUT[ColourIndex(p, v)], clr);
        const bool known = std::any_of(colours.begin() + static_cast<std::ptrdiff_t>(from),
                                       colours.begin() + static_cast<std::ptrdiff_t>(ncolours),
                                       [out](const Colour& c) { return c.out == out; });
        if (!known) colours[ncolours++] = {stretch, out};
      }
  }

  const auto times = [](int32_t k, Range r) {
    const int32_t x = k * r.lo, y = k * r.hi;
    return Range{std::min(x, y), std::max(x, y)};
  };
  const auto plus = [](Range x, Range y) { return Range{x.lo + y.lo, x.hi + y.hi}; };
  const auto fits = [](Range r) { return r.lo >= -32768 && r.hi <= 32767; };
  Range E{0, 0};
  for (int round = 0; round < 4 * static_cast<int>(ECOUNT); ++round) {
    const Range ex = times(p.PROPX[clr], E), ey = times(p.PROPY[clr], E);
    const Range ez = times(zeff, E), erry = plus(ey, ez), sum = plus(erry, ex);
    const Range v = plus(Range{v0lo, v0hi}, sum);
    if (!fits(ex) || !fits(ey) || !fits(ez) || !fits(erry) || !fits(sum) || !fits(v))
      return false;
    // t = v - out for each colour the component can be given.
    Range t{INT32_MAX, INT32_MIN};
    for (std::size_t i = 0; i < ncolours; ++i) {
      const int32_t lo = std::max(colours[i].v.lo, v.lo), hi = std::min(colours[i].v.hi, v.hi);
      if (lo > hi) continue;
      t.lo = std::min(t.lo, lo - colours[i].out);
      t.hi = std::max(t.hi, hi - colours[i].out);
    }
    if (!fits(t)) return false;
    // Truncating division never decreases, so the ends map to the ends.
    const Range e{std::min(E.lo, t.lo / 16), std::max(E.hi, t.hi / 16)};
    if (e.lo == E.lo && e.hi == E.hi) {
      elo = E.lo;
      ehi = E.hi;
      return true;
    }
    E = e;
  }
  return false;
}

#if VANDIC_LANES
// Packs the indices of one line, two to a byte, high nibble first, as
// StorePixel does column by column: 16 indices to 8 bytes at a time. The
// entries of pal past the width are 0, so the bytes they make are 0 as
// well, and no byte past the line's 512 is touched.
void Pack(const uint8_t* pal, std::size_t w, uint8_t* oline) {
#if VANDIC_SSE2
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (std::size_t x = 0; x < w; x += 16) {
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pal + x));
    const __m128i byte = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(two, low), 4),
                                      _mm_srli_epi16(two, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(oline + x / 2), _mm_packus_epi16(byte, byte));
  }
#else
  // The even columns and the odd ones apart (ld2), each even one shifted
  // up a nibble over the odd one after it (sli).
  for (std::size_t x = 0; x < w; x += 16) {
    const uint8x8x2_t two = vld2_u8(pal + x);
    vst1_u8(oline + x / 2, vsli_n_u8(two.val[1], two.val[0], 4));
  }
#endif
}
#endif

// How the lanes may take the diagonal share, for parameters p. Wherever no
// 16-bit wrap intervenes it is PROPZ * e (0 when PROPX is 0), zeff * e;
// whether that holds for every e (linear) is decided by trying them all;
// failing that, for every e a picture can give (bounded: [elo, ehi]);
// failing that, whether every component's PROPX admits a reciprocal with
// the same shift (its magic numbers and shift).
struct DiagonalPlan {
  Triple16 zeff{};
  bool linear = true;
  bool bounded = false;
  Triple16 elo{}, ehi{};
  bool reciprocal = false;
  Triple16 magic{};
  int shift = 0;
};

constexpr DiagonalPlan PlanDiagonal(const Parameters& p) {
  DiagonalPlan d;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    d.zeff[clr] = p.PROPX[clr] != 0 ? p.PROPZ[clr] : int16_t{0};
    for (int32_t e = EMIN; d.linear && e < EMIN + static_cast<int32_t>(ECOUNT); ++e)
      d.linear = ShareOfE(p, clr, wrap16(e)) == mul16(d.zeff[clr], wrap16(e));
  }
  bool bounded = !d.linear;
  for (std::size_t clr = 0; clr < 3 && bounded; ++clr) {
    int32_t v0lo = INT16_MAX, v0hi = INT16_MIN;  // the scaled sources' range
    for (uint32_t s = 0; s < 256; ++s) {
      const int32_t v = ScaleComponent(p, clr, static_cast<uint8_t>(s));
      v0lo = std::min(v0lo, v);
      v0hi = std::max(v0hi, v);
    }
    int32_t elo = 0, ehi = 0;
    bounded = ErrorBound(p, clr, d.zeff[clr], v0lo, v0hi, elo, ehi);
    for (int32_t e = elo; bounded && e <= ehi; ++e)
      bounded = ShareOfE(p, clr, wrap16(e)) == mul16(d.zeff[clr], wrap16(e));
    d.elo[clr] = wrap16(elo);
    d.ehi[clr] = wrap16(ehi);
  }
  d.bounded = bounded;
  bool reciprocal = VANDIC_LANES && !d.linear && !bounded;
  for (std::size_t clr = 0; clr < 3 && reciprocal; ++clr) {
    const int16_t divisor = p.PROPX[clr];
    reciprocal = ReciprocalAdmits(divisor);
    if (!reciprocal) break;
    const Magic m = MagicOf(divisor);
    if (clr == 0) d.shift = m.s;
    d.magic[clr] = m.M;
    reciprocal = m.s == d.shift;
  }
  d.reciprocal = reciprocal;
  return d;
}

// The plan of the initial parameters, which most runs have, made when the
// tool is built: e stays within [-11, 3], where the share is 4 * e.
constexpr DiagonalPlan INITIALPLAN = PlanDiagonal(Parameters{});
static_assert(INITIALPLAN.bounded && INITIALPLAN.elo == Triple16{-11, -11, -11} &&
              INITIALPLAN.ehi == Triple16{3, 3, 3});

// The run's way of taking the diagonal share, by its plan; the tests may
// choose another way that holds. The table is built only where it is the
// way taken.
void TakeDiagonal(Pass& ps, std::optional<LaneDiagonal> chosen, PassPlan& plan) {
  const Parameters& p = *ps.params;
  const DiagonalPlan d = p == Parameters{} ? INITIALPLAN : PlanDiagonal(p);
  LaneJob& j = ps.job;
  for (std::size_t clr = 0; clr < 3; ++clr) {
    j.zeff[clr] = d.zeff[clr];
    j.magic[clr] = d.magic[clr];
  }
  j.shift = d.shift;
  plan.bounded = d.bounded;
  plan.elo = d.elo;
  plan.ehi = d.ehi;
  plan.reciprocal = d.reciprocal;
  j.diagonal = plan.diagonal = chosen                  ? *chosen
                               : d.linear || d.bounded ? LaneDiagonal::Linear
                               : d.reciprocal          ? LaneDiagonal::Reciprocal
                                                       : LaneDiagonal::Table;
  if (j.diagonal == LaneDiagonal::Table)
    for (std::size_t clr = 0; clr < 3; ++clr)
      for (std::size_t i = 0; i < ECOUNT; ++i)
        ps.diag[clr][i] = ShareOfE(p, clr, wrap16(static_cast<int32_t>(i) + EMIN));
}

// The lanes' buffers: what lanes outside their line read around it is
// defined, though never kept. Past what LoadSourceLine writes, a slot is
// cleared up to the last entry a lane reads, SLACK columns on (scaled
// colours) or SLACK + BLOCK (bytes), before its first line is loaded: a
// small picture touches little.
void PrepareSlot(const Pass& ps, Lines& g, std::size_t slot) {
  const uint16_t outW = ps.width;
  if (ps.job.source == LaneSource::Scaled) {
    ScaledColour* s = ScaledOf(ps, g, slot);
    std::fill(s, s + SLACK, ScaledColour{});
    std::fill(s + SLACK + outW, s + 2 * SLACK + outW, ScaledColour{});
  } else {
    uint8_t* b = BytesOf(ps, g, slot);
    const std::size_t loaded = BYTESFRONT + 3u * outW;  // 3 bytes a column
    const std::size_t read = loaded + 3 * (SLACK + BLOCK) + 4;
    std::fill(b, b + BYTESFRONT, uint8_t{0});
    std::fill(b + loaded, b + read, uint8_t{0});
  }
}

// erry cleared, and no slot prepared yet.
void StartBuffers(Pass& ps) {
  std::fill_n(ps.erry, 3 * ps.erryrow, int16_t{0});
  ps.groups[0].ready = 0;
}

// Input columns from to to - 1 of the 4-bit line in lb as one table index
// per column, index[x] for column x (index has room for 32 more).
void UnpackNibbles(const LineBuffers& lb, std::size_t from, std::size_t to, uint8_t* index) {
  std::size_t x = from & ~std::size_t{31};
#if VANDIC_SSE2
  // 16 bytes to 32 indices at a time, the high nibble first.
  const __m128i low = _mm_set1_epi8(0x0F);
  for (; x < to; x += 32) {
    const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lb.iline8.data() + x / 2));
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(two, 4), low), lo = _mm_and_si128(two, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + x), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(index + x + 16), _mm_unpackhi_epi8(hi, lo));
  }
#elif VANDIC_NEON
  // The same, the high nibbles and the low ones stored interleaved (st2).
  const uint8x16_t low = vdupq_n_u8(0x0F);
  for (; x < to; x += 32) {
    const uint8x16_t two = vld1q_u8(lb.iline8.data() + x / 2);
    vst2q_u8(index + x, (uint8x16x2_t{{vshrq_n_u8(two, 4), vandq_u8(two, low)}}));
  }
#else
  for (; x < to; ++x) index[x] = TableIndex(lb, 4, static_cast<uint16_t>(x));
#endif
}

// Takes the input line in lb as the source in slot.
void LoadSourceLine(Pass& ps, Lines& g, std::size_t slot, const LineBuffers& lb) {
  uint8_t* bytes = BytesOf(ps, g, slot) + BYTESFRONT;
  const LaneSource source = ps.job.source;
  const std::size_t w = ps.width;
  if (source == LaneSource::Raw) {
    // The lanes read the line itself: the columns they take, never a whole
    // wide line.
    std::memcpy(bytes, lb.iline24.data() + 3 * std::size_t{ps.colmap[0]}, 3 * w);
    return;
  }
  // Every colmap entry is below the input width, so inside the line buffers.
  const uint16_t* col = ps.colmap;
  if (source == LaneSource::RawMapped) {
    // Each column's 3 bytes as 4, the fourth overwritten by the next
    // column's: the line buffer holds a column more than the widest line.
    static_assert(sizeof(lb.iline24) >= 3 * std::size_t{MAXINWIDTH} + 1);
    const uint8_t* in = lb.iline24.data();
    const uint32_t* at = ps.offset.data();
    std::size_t x = 0;
    for (; x + 4 <= w; x += 4)
      for (std::size_t k = 0; k < 4; ++k) std::memcpy(bytes + 3 * (x + k), in + at[x + k], 4);
    for (; x < w; ++x) std::memcpy(bytes + 3 * x, in + at[x], 4);
    return;
  }
  ScaledColour* scaled = ScaledOf(ps, g, slot) + SLACK;
  if (ps.bitcount == 24) {  // Scaled
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* px = &lb.iline24[3u * col[x]];  // as SourcePixel takes it
      scaled[x] = ScaleColour(ps, ColorTriple{px[0], px[1], px[2]});
    }
    return;
  }
  // 4 and 8 bits: the colour of the table index of every output column, as
  // 3 bytes (Indexed) or scaled.
  const uint8_t* index = lb.iline8.data();
  [[maybe_unused]] std::size_t indices = lb.iline8.size();
  if (ps.bitcount == 4) {
    UnpackNibbles(lb, col[0], col[w - 1] + 1u, ps.nibbles.data());
    indices = (col[w - 1] + 32u) / 32u * 32u;  // what UnpackNibbles writes
    index = ps.nibbles.data();
  }
  if (source == LaneSource::Indexed) {
    const uint32_t* colour = ps.srcb.data();
    std::size_t x = 0;
#if VANDIC_AVX512
    if (ps.vbmi) x = IndexedAvx512(index, indices, col, w, ps.planes.data(), bytes);
#endif
    for (; x + 4 <= w; x += 4)
      for (std::size_t k = 0; k < 4; ++k)
        std::memcpy(bytes + 3 * (x + k), &colour[index[col[x + k]]], 4);
    for (; x < w; ++x) std::memcpy(bytes + 3 * x, &colour[index[col[x]]], 4);
  } else {
    for (std::size_t x = 0; x < w; ++x) scaled[x] = ps.srcv[index[col[x]]];
  }
}

// Takes the source in slot from of group f, as LoadSourceLine made it, as
// the source in slot to of group g: the line loaded last, taken on by the
// next group where threads make them.
void CopySourceLine(const Pass& ps, Lines& f, std::size_t from, Lines& g, std::size_t to) {
  if (ps.job.source == LaneSource::Scaled)
    std::memcpy(ScaledOf(ps, g, to) + SLACK, ScaledOf(ps, f, from) + SLACK,
                sizeof(ScaledColour) * ps.width);
  else  // with the fourth byte of the last column, as RawMapped writes it
    std::memcpy(BytesOf(ps, g, to) + BYTESFRONT, BytesOf(ps, f, from) + BYTESFRONT,
                3u * ps.width + 1u);
}

#if VANDIC_LANES
// Points the group's job at lines first to first + n - 1 of those held:
// lane i's source at its line's column -i, where step 0 is, and its
// indices at column 0; lanes past the last line repeat it.
const LaneJob& PointLanes(const Pass& ps, Lines& g, std::size_t first, std::size_t n,
                          void (*sync)(const LaneJob&, std::size_t, std::size_t)) {
  LaneJob& j = g.job;
  j = ps.job;
  j.sync = sync;
  j.owner = &g;
  j.n = n;
  for (std::size_t i = 0; i < GROUP; ++i) {
    const std::size_t line = first + std::min(i, n - 1), slot = g.slots[line];
    if (j.source == LaneSource::Scaled)
      j.src[i] = reinterpret_cast<const uint8_t*>(ScaledOf(ps, g, slot) + SLACK - i);
    else
      j.src[i] = BytesOf(ps, g, slot) + BYTESFRONT - 3 * i;
    j.pal[i] = PalOf(ps, g, line) + SLACK;
  }
  j.steps = g.steps;
  return j;
}
#endif

// Keeps the input line in lb, input line irow, as the source of the next
// output line of group g (loaded unless it is the line taken last, the
// same irow, in the same group's slots). Returns the number of lines now
// held.
std::size_t HoldLine(Pass& ps, Lines& g, const LineBuffers& lb, uint16_t irow) {
  const bool last = ps.loaded && irow == ps.irow;  // the line loaded last
  const bool same = last && ps.holder == &g;
  if (g.n == 0) {
    g.fresh = 0;
    g.carried = same ? g.slot : GROUP;
  }
  // A group holds at most ps.group lines, each new one in a slot of its
  // own (the carried line among them, if any), so the slots stay below
  // ps.group and no slot one of them needs is loaded over before the group
  // is made.
  if (!same) {
    if (g.fresh == g.carried) ++g.fresh;
    g.slot = g.fresh++;
    if (g.slot == g.ready) PrepareSlot(ps, g, g.ready++);
    if (last) CopySourceLine(ps, *ps.holder, ps.holder->slot, g, g.slot);
    else LoadSourceLine(ps, g, g.slot, lb);
    ps.irow = irow;
    ps.holder = &g;
    ps.loaded = true;
  }
  g.slots[g.n] = g.slot;
  g.irows[g.n] = irow;
  return ++g.n;
}

// Makes the lines g holds into its olines, with the kernel's sync where a
// thread makes them; returns how many. The caller lets go of them (n = 0)
// once handed over.
std::size_t MakeLines(const Pass& ps, Lines& g,
                      void (*sync)(const LaneJob&, std::size_t, std::size_t) = nullptr) {
  const std::size_t n = g.n;
#if VANDIC_LANES
  if (n == 0) return 0;
  switch (ps.kernel) {
#if VANDIC_AVX512
    case Kernel::Avx512:
      LanesAvx512(PointLanes(ps, g, 0, n, sync));
      break;
#endif
#if VANDIC_AVX2
    case Kernel::Avx2:
      LanesAvx2(PointLanes(ps, g, 0, n, sync));
      break;
#endif
#if VANDIC_SSE2
    default:  // eight lines at a time (where threads make them, a group is 8)
      for (std::size_t i = 0; i < n; i += 8)
        LanesSse2(PointLanes(ps, g, i, std::min<std::size_t>(8, n - i), sync));
      break;
#else
    default:  // NEON, eight lines at a time
      for (std::size_t i = 0; i < n; i += 8)
        LanesNeon(PointLanes(ps, g, i, std::min<std::size_t>(8, n - i), sync));
      break;
#endif
  }
  for (std::size_t i = 0; i < n; ++i)
    Pack(PalOf(ps, g, i) + SLACK, ps.width, PackedOf(ps, g, i));
#else
  (void)ps;
  (void)sync;
#endif
  return n;
}

// Packs one index a column, w of them, at bits each (1, 2, 4 or 8), the
// leftmost in the high bits of the first byte, and clears the rest of the
// line up to a multiple of 4 bytes, as PassLineLength counts it.
// Whole bytes of indices go at once: 8 indices of 1 bit or 4 of 2 bits
// into their byte by one multiplication (each index's bits land at their
// place in the top byte, no two products overlapping nor carrying into
// it), 2 of 4 bits by shifts, and 8-bit indices as they are.
void PackIndices(const uint8_t* index, std::size_t w, uint16_t bits, uint8_t* line) {
  const std::size_t len = (w * bits + 31u) / 32u * 4u;
  std::memset(line, 0, len);
  std::size_t x = 0;
  if (bits == 8) {
    std::memcpy(line, index, w);
    x = w;
  } else if (bits == 1) {
    for (; x + 8 <= w; x += 8) {
      uint64_t v = 0;  // index x + k in byte k
      for (unsigned k = 0; k < 8; ++k) v |= uint64_t{index[x + k]} << (8u * k);
      line[x / 8u] = static_cast<uint8_t>(v * 0x8040201008040201u >> 56u);
    }
  } else if (bits == 2) {
    for (; x + 4 <= w; x += 4) {
      uint32_t v = 0;
      for (unsigned k = 0; k < 4; ++k) v |= uint32_t{index[x + k]} << (8u * k);
      line[x / 4u] = static_cast<uint8_t>(v * 0x40100401u >> 24u);
    }
  } else {
#if VANDIC_SSE2
    // Sixteen at a time: the first of each pair in the high nibble.
    for (; x + 16 <= w; x += 16) {
      const __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + x));
      const __m128i byte = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(two, _mm_set1_epi16(0xFF)), 4),
                                        _mm_srli_epi16(two, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(line + x / 2), _mm_packus_epi16(byte, byte));
    }
#endif
    for (; x + 2 <= w; x += 2) line[x / 2u] = static_cast<uint8_t>(index[x] << 4u | index[x + 1]);
  }
  for (; x < w; ++x) {
    const std::size_t bit = x * bits;
    line[bit / 8u] = static_cast<uint8_t>(line[bit / 8u] | index[x] << (8u - bits - bit % 8u));
  }
}

// The 4-bit line of w indices as 8-bit one, padded as PackIndices pads.
void Widen(const uint8_t* four, std::size_t w, uint8_t* line) {
  std::memset(line, 0, (w + 3u) / 4u * 4u);
  for (std::size_t x = 0; x < w; ++x)
    line[x] = static_cast<uint8_t>((x & 1u) ? four[x / 2u] & 0x0Fu : four[x / 2u] >> 4u);
}

// Hands line to the sink as the next output line.
bool Hand(Pass& ps, const uint8_t* line, uint16_t irow, LineSink& sink) {
  const uint16_t orow = ps.made;
  ps.made = wrapu16(ps.made + 1u);
  if (ps.widen) {
    Widen(line, ps.width, ps.line.data());
    line = ps.line.data();
  }
  return sink.WriteLine(line, orow, irow);
}

// --- The lines made by threads --------------------------------------------
// Groups of lines, each the kernel's lanes, are made by threads of their
// own, each group beside the ones above and below it: a group's first
// line takes the erry the group before left, column by column, so a group
// can make its columns as soon as the group before has made those and
// the few more its lanes read ahead (SYNC in the kernel). The rules pass
// no error to the left, nor from a line to the lines before it, so each
// group makes the very lines it makes alone, and erry, one row for the
// whole run, is written column by column in the order of the groups: a
// group writes a column of it only after it has read the group before's
// (its lanes are that far behind), and the group after reads it only
// after that. The run's thread reads the input, fills the groups' sources
// and hands the lines over in order; four groups for each thread let it
// fill the next ones while the threads work.
//
// The palette path's groups (its lanes' DitherGroup) go the same way where
// the caller asks for it (PassChoice::palettethreads). Its errors do go
// left (Floyd-Steinberg's and the others' shares down-left, Jarvis' and
// the like two lines down and two columns either way), but its lanes lay
// each line lag columns behind the line below, so that what the next
// group receives at column x (U and W, one row of each for the whole run,
// read and rewritten in place) is complete once the group's last line is
// back columns past it: the kernel counts the columns made from there,
// and a group waits for those it reads in its next DITHERSYNC steps and
// the few further its window two lines up takes (SyncDither). Where the
// working values are the bytes themselves, the run's thread copies each
// line's bytes and the threads split them, which was most of its work.

// The groups' arrays past the first, for ngroups groups of the job's width,
// where threads make the lines; false where they cannot be had (the run's
// thread then makes them alone).
bool MoreGroups(Pass& ps, const PassJob& job) {
  const bool palette = job.dither != nullptr;
  const std::size_t size =
      palette ? DitherGroupRoomFor(job.outW).size : GroupRoomFor(job.outW).size;
  const std::size_t per = palette ? DITHERGROUPSPERTHREAD : GROUPSPERTHREAD;
  const std::size_t ngroups = std::clamp<std::size_t>(
      std::min<std::size_t>(per * job.threads, 1 + MOREROOM / size), 2, MAXGROUPS);
  const std::size_t need = (ngroups - 1) * size;
  if (need > ps.moresize) {
    ps.more.reset(static_cast<uint8_t*>(std::aligned_alloc(64, need)));
    ps.moresize = ps.more ? need : 0;
    if (!ps.more) return false;
  }
  ps.ngroups = ngroups;
  if (palette) {
    // The first group's arrays are the lanes' own; the rest are here.
    ps.group = ps.dl.lanes;
    ps.groups[0].dg = ps.dl.first;
    for (std::size_t k = 1; k < ngroups; ++k)
      LayDitherGroup(ps.dl, ps.groups[k].dg, ps.more.get() + (k - 1) * size);
    // The run's thread copies the lines' bytes, the threads split them.
    for (std::size_t k = 0; k < ngroups; ++k) ps.groups[k].dg.held = HoldsBytes(ps.dl);
    return true;
  }
  ps.group = ps.kernel == Kernel::Avx512 ? 32 : ps.kernel == Kernel::Avx2 ? 16 : 8;
  for (std::size_t k = 1; k < ngroups; ++k)
    LayGroup(ps.groups[k], ps.more.get() + (k - 1) * size, job.outW);
  return true;
}

// A moment's pause in a loop that waits for another thread.
void Pause() {
#if VANDIC_SSE2
  _mm_pause();
#elif VANDIC_NEON
  __asm__ __volatile__("yield");
#endif
}

// Waits until done() holds, watching for it a while (a group takes some
// microseconds, about what a thread takes to wake), then giving the
// processor up between looks, or sleeping on a until it changes from
// what it was (where a is given). The side that changes a stores with
// sequential consistency before it notifies: the notify looks whether
// anyone sleeps, and only a full barrier keeps that look from passing the
// store, which would leave a sleeper that missed the new value asleep.
template <class Done>
void Await(const Done& done, uint32_t* a = nullptr) {
  for (unsigned spins = 0; !done(); ++spins) {
    if (spins < 4096) {
      Pause();
    } else if (a != nullptr) {
      const uint32_t seen = Shared(*a).load(std::memory_order_acquire);
      if (!done()) Shared(*a).wait(seen, std::memory_order_acquire);
    } else {
      std::this_thread::yield();
    }
  }
}

// The kernel's sync for a group a thread makes: says how far it has come,
// then waits for the group before to have made the columns it needs.
void SyncLines(Lines& g, std::size_t width, std::size_t made, std::size_t need) {
  Shared(g.progress).store(Mark(g.unit) + made, std::memory_order_release);
  if (need == 0 || g.above == nullptr) return;
  const uint64_t want = Mark(g.unit - 1) + std::min(need, width);
  const std::atomic_ref<uint64_t> above = Shared(g.above->progress);
  Await([&] { return above.load(std::memory_order_acquire) >= want; });
}
// The columns: erry's; on the palette path, U's and W's.
void SyncGroup(const LaneJob& j, std::size_t made, std::size_t need) {
  SyncLines(*static_cast<Lines*>(j.owner), j.width, made, need);
}
void SyncDither(const DitherLaneJob& j, std::size_t made, std::size_t need) {
  SyncLines(*static_cast<Lines*>(j.owner), j.width, made, need);
}

// dispatched's high bit: the run's thread will dispatch no more groups.
constexpr uint32_t ENDED = 1u << 31;

// A thread's work: the next group not yet taken, once it is dispatched,
// made; until the run's thread dispatches no more.
void Work(Pass& ps) {
  for (;;) {
    const uint32_t u = Shared(ps.claimed).fetch_add(1, std::memory_order_relaxed);
    uint32_t d = 0;
    Await(
        [&] {
          d = Shared(ps.dispatched).load(std::memory_order_acquire);
          return (d & ~ENDED) > u || (d & ENDED) != 0;
        },
        &ps.dispatched);
    if ((d & ~ENDED) <= u) return;
    Lines& g = ps.groups[u % ps.ngroups];
    if (ps.dither != nullptr) MakeDitherLines(ps.dl, g.dg, SyncDither, &g);
    else MakeLines(ps, g, SyncGroup);
    Shared(g.finished).store(u + 1);  // seq_cst, as the notify below needs (Await)
    Shared(g.finished).notify_one();
  }
}

}  // namespace

#if VANDIC_SSE2
void LanesSse2(const LaneJob& job) { Lanes<Sse2>(job); }
#endif
#if VANDIC_NEON
void LanesNeon(const LaneJob& job) { Lanes<Neon>(job); }
#endif

PassPlan StartPass(Pass& ps, const PassJob& job, PassChoice choice) {
  ps.params = job.params;
  ps.ColorsIn = job.ColorsIn;
  ps.bitcount = job.bitcount;
  ps.columns = job.columns;
  ps.rows = job.rows;
  ps.width = job.outW;
  ps.outH = job.outH;
  ps.bits = job.bits;
  ps.dither = job.dither;
  ps.widen = job.dither == nullptr && job.bits == 8;
  ps.groups[0].n = 0;
  ps.ngroups = 1;
  ps.made = 0;
  PassPlan plan;
  if (job.dither != nullptr) {
    // The palette path: its lanes, chosen as KernelFor chooses the sixteen
    // colours' lanes, where the run's rules allow them; its plain kernel
    // otherwise.
    StartDither(ps.dt, ps.ds, *job.dither, *job.params, job.outW);
    const Kernel k = KernelFor(choice.kernel);
    ps.kernel = plan.kernel =
        k != Kernel::Plain && StartDitherLanes(ps.dl, ps.dt, k, *job.ColorsIn, job.bitcount,
                                               job.columns, job.outW)
            ? k
            : Kernel::Plain;
    // On threads where the caller asks for them (PassChoice).
    ps.threaded = ps.kernel != Kernel::Plain && job.threads > 1 &&
                  (choice.threadsalways ||
                   (choice.palettethreads && uint32_t{job.outW} * job.outH >= DITHERTHREADSFROM)) &&
                  MoreGroups(ps, job);
    plan.threads = ps.threaded ? job.threads : 1;
    ps.plan = plan;
    return plan;
  }
  ps.kernel = KernelFor(choice.kernel);
  plan.kernel = ps.kernel;
  ps.group = ps.kernel == Kernel::Avx512 ? 32 : 16;
  LayRoom(ps, job.outW);
  const bool threaded =
      ps.kernel != Kernel::Plain && job.threads > 1 &&
      (choice.threadsalways || uint32_t{job.outW} * job.outH >= THREADSFROM) && MoreGroups(ps, job);
  ps.loaded = false;
  ps.vbmi = KernelHasVbmi(ps.kernel);
  // Only the kernel the run uses touches its state, as each page of memory
  // touched costs time.
  if (ps.kernel == Kernel::Plain) StartErrors(ps.es, job.outW);

  const Parameters& p = *job.params;
  LaneJob& j = ps.job;
  j.lo = p.LOTHRESH.data();
  j.hi = p.HITHRESH.data();
  j.gray = &p.GRAYTHRESH;
  j.propx = p.PROPX.data();
  j.propy = p.PROPY.data();
  j.propz = p.PROPZ.data();
  for (std::size_t c = 0; c < 3; ++c) {
    j.diag[c] = ps.diag[c].data();
    j.erry[c] = ErryOf(ps, c);
  }
  j.width = job.outW;
  ps.threaded = threaded;
  plan.threads = threaded ? job.threads : 1;
  plan.source = PlanSources(ps);
  TakeDiagonal(ps, choice.diagonal, plan);
  if (ps.kernel != Kernel::Plain) StartBuffers(ps);
  ps.plan = plan;
  return plan;
}

const PassPlan& PlanOf(const Pass& ps) { return ps.plan; }

bool TakeLine(Pass& ps, LineBuffers& lb, uint16_t irow, LineSink& sink) {
  if (ps.dither != nullptr && ps.kernel != Kernel::Plain)
    return HoldDitherLine(ps.dl, lb, irow) < ps.dl.lanes || FlushLines(ps, sink);
  if (ps.dither != nullptr) {
    DitherLine(ps.dt, ps.ds, *ps.ColorsIn, ps.bitcount, ps.columns, ps.width, ps.made, lb,
               ps.index.data());
    PackIndices(ps.index.data(), ps.width, ps.bits, ps.line.data());
    return Hand(ps, ps.line.data(), irow, sink);
  }
  if (ps.kernel == Kernel::Plain) {
    QuantiseLine(*ps.params, ps.es, *ps.ColorsIn, ps.bitcount, ps.columns, ps.width, lb);
    return Hand(ps, lb.oline.data(), irow, sink);
  }
  return HoldLine(ps, ps.groups[0], lb, irow) < ps.group || FlushLines(ps, sink);
}

bool FlushLines(Pass& ps, LineSink& sink) {
  if (ps.dither != nullptr) {
    if (ps.kernel == Kernel::Plain) return true;
    const std::size_t n = MakeDitherLines(ps.dl, ps.made);
    for (std::size_t i = 0; i < n; ++i) {
      PackIndices(DitherIndices(ps.dl, i), ps.width, ps.bits, ps.line.data());
      if (!Hand(ps, ps.line.data(), ps.dl.first.irows[i], sink)) return false;
    }
    return true;
  }
  Lines& g = ps.groups[0];
  const std::size_t n = MakeLines(ps, g);
  g.n = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!Hand(ps, PackedOf(ps, g, i), g.irows[i], sink)) return false;
  return true;
}

namespace {

// The pass in the run's thread alone.
PassEnd RunAlone(Pass& ps, LineBuffers& lb, LineSource& source, LineSink& sink) {
  // The plain kernel stores the bytes of a line's pixels only; the padding
  // after them, which a writer takes too, must be zero whatever an earlier
  // run in the same buffers left there.
  if (ps.kernel == Kernel::Plain) std::memset(lb.oline.data(), 0, PaddedLineBytes(ps.width, 4));
  const uint16_t outH = ps.outH;
  const uint16_t cropheight = asu16(ps.rows.cropheight);
  RowStepper rows;
  for (StartRows(rows, ps.rows, outH); rows.orow < outH; ++rows.orow) {
    for (uint32_t n = AdvanceRow(rows, cropheight, outH); n > 0; --n)
      if (!source.ReadLine()) return FlushLines(ps, sink) ? PassEnd::ShortRead : PassEnd::FailedWrite;
    if (!TakeLine(ps, lb, rows.irow, sink)) return PassEnd::FailedWrite;
  }
  return FlushLines(ps, sink) ? PassEnd::Done : PassEnd::FailedWrite;
}

// Dispatches group u, its lines held, to the threads.
void Dispatch(Pass& ps, uint32_t u) {
  Lines& g = ps.groups[u % ps.ngroups];
  g.unit = u;
  g.above = u > 0 ? &ps.groups[(u - 1) % ps.ngroups] : nullptr;
  Shared(ps.dispatched).store(u + 1);  // seq_cst, as the notify below needs (Await)
  Shared(ps.dispatched).notify_all();
}

bool Finished(Lines& g, uint32_t u) { return Shared(g.finished).load(std::memory_order_acquire) > u; }

// Takes the input line in lb, input line irow, as the next of group g's
// lines, on the run's path; returns how many g holds (in g.n for either
// path, as the palette path's kernel lets go of its own count).
std::size_t HoldInto(Pass& ps, Lines& g, LineBuffers& lb, uint16_t irow) {
  if (ps.dither == nullptr) return HoldLine(ps, g, lb, irow);
  if (g.n == 0) g.dg.orow = ps.taken;
  ps.taken = wrapu16(ps.taken + 1u);
  HoldDitherLine(ps.dl, g.dg, lb, irow);
  return ++g.n;
}

// Hands over the lines of group u once a thread has made them, and lets
// go of them.
bool HandGroup(Pass& ps, uint32_t u, LineSink& sink) {
  Lines& g = ps.groups[u % ps.ngroups];
  Await([&] { return Finished(g, u); }, &g.finished);
  const std::size_t n = g.n;
  g.n = 0;
  if (ps.dither != nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      PackIndices(DitherIndices(ps.dl, g.dg, i), ps.width, ps.bits, ps.line.data());
      if (!Hand(ps, ps.line.data(), g.dg.irows[i], sink)) return false;
    }
    return true;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!Hand(ps, PackedOf(ps, g, i), g.irows[i], sink)) return false;
  return true;
}

// The pass with the lines made by threads: the run's thread reads, fills
// group after group and dispatches each, and hands the lines over in
// order, those of group u before it fills the group in its place again.
PassEnd RunThreaded(Pass& ps, LineBuffers& lb, LineSource& source, LineSink& sink) {
  for (std::size_t k = 0; k < ps.ngroups; ++k) {
    Lines& g = ps.groups[k];
    g.n = 0;
    g.ready = 0;
    g.progress = 0;  // before any thread starts
    g.finished = 0;
  }
  ps.dispatched = 0;
  ps.claimed = 0;
  ps.taken = 0;
  std::size_t started = 0;
  try {
    for (; started < ps.plan.threads; ++started) ps.workers[started] = std::thread(Work, std::ref(ps));
  } catch (const std::system_error&) {  // as many as could be had
  }
  if (started == 0) {
    ps.threaded = false;
    return RunAlone(ps, lb, source, sink);
  }

  PassEnd end = PassEnd::Done;
  uint32_t u = 0, h = 0;  // groups dispatched, handed over
  bool filling = false;
  const uint16_t outH = ps.outH;
  const uint16_t cropheight = asu16(ps.rows.cropheight);
  RowStepper rows;
  for (StartRows(rows, ps.rows, outH); rows.orow < outH && end == PassEnd::Done; ++rows.orow) {
    for (uint32_t n = AdvanceRow(rows, cropheight, outH); n > 0 && end == PassEnd::Done; --n)
      if (!source.ReadLine()) end = PassEnd::ShortRead;
    if (end != PassEnd::Done) break;
    if (!filling) {
      while (h + ps.ngroups <= u && end == PassEnd::Done)
        if (!HandGroup(ps, h++, sink)) end = PassEnd::FailedWrite;
      filling = true;
    }
    if (end == PassEnd::Done && HoldInto(ps, ps.groups[u % ps.ngroups], lb, rows.irow) == ps.group) {
      Dispatch(ps, u++);
      filling = false;
      while (h < u && Finished(ps.groups[h % ps.ngroups], h) && end == PassEnd::Done)
        if (!HandGroup(ps, h++, sink)) end = PassEnd::FailedWrite;
    }
  }
  if (filling && end != PassEnd::FailedWrite && ps.groups[u % ps.ngroups].n > 0) Dispatch(ps, u++);
  Shared(ps.dispatched).store(u | ENDED);
  Shared(ps.dispatched).notify_all();
  while (h < u && end != PassEnd::FailedWrite)
    if (!HandGroup(ps, h++, sink)) end = PassEnd::FailedWrite;
  for (std::size_t k = 0; k < started; ++k) ps.workers[k].join();
  return end;
}

}  // namespace

PassEnd RunPass(Pass& ps, LineBuffers& lb, LineSource& source, LineSink& sink) {
  return ps.threaded ? RunThreaded(ps, lb, source, sink) : RunAlone(ps, lb, source, sink);
}

Triple16 CarriedError(const Pass& ps, std::size_t x) {
  if (ps.kernel == Kernel::Plain) return CarriedError(ps.es, x);
  return {ErryOf(ps, 0)[x], ErryOf(ps, 1)[x], ErryOf(ps, 2)[x]};
}

void SetCarriedError(Pass& ps, std::size_t x, const Triple16& e) {
  for (std::size_t c = 0; c < 3; ++c) {
    if (ps.kernel == Kernel::Plain) ps.es.erry[c][x] = e[c];
    else ErryOf(ps, c)[x] = e[c];
  }
}

Magic MagicOf(int16_t d) {
  const uint32_t two15 = 0x8000u;
  const uint32_t ad = static_cast<uint32_t>(d < 0 ? -int32_t{d} : int32_t{d});
  const uint32_t t = two15 + (asu16(d) >> 15u);
  const uint32_t anc = t - 1u - t % ad;
  int p = 15;
  uint32_t q1 = two15 / anc, r1 = two15 - q1 * anc;
  uint32_t q2 = two15 / ad, r2 = two15 - q2 * ad;
  uint32_t delta = 0;
  do {
    ++p;
    q1 *= 2u;
    r1 *= 2u;
    if (r1 >= anc) {
      ++q1;
      r1 -= anc;
    }
    q2 *= 2u;
    r2 *= 2u;
    if (r2 >= ad) {
      ++q2;
      r2 -= ad;
    }
    delta = ad - r2;
  } while (q1 < delta || (q1 == delta && r1 == 0));
  const int16_t M = wrap16(static_cast<int32_t>(q2 + 1u));
  return {d < 0 ? wrap16(-int32_t{M}) : M, p - 16};
}

bool ReciprocalAdmits(int16_t d) {
  return (d < -1 || d > 1) && (MagicOf(d).M < 0) == (d < 0);
}
