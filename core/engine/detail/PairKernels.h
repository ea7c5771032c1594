#pragma once
// The inner loop of the fast engine: one point against a run of x-sorted
// partners, filing each kept pair into its bin. The scalar filing here is
// the rule; the packed kernels (one file each) do the same work several
// partners at a time and hand the pairs they cannot take in one go (a
// repeated location, a square beyond the normal range, overlapping
// sectors) to it, so every kernel gives the same bits.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/engine/detail/VariogramDetail.h"

namespace kardelo::detail {

// One bin of one series: a kept pair is one packed add {d, dz², 1, root}.
struct alignas(32) BinRecord {
  double SumDistance;
  double SumSquares;
  double Count;     // exact as a double up to 2^53 pairs
  double SumRoots;  // Σ|dz|^½, for the robust estimator only (else 0)
};

// Records after the last bin of every set take the lanes of a block that
// are not kept, so the packed kernels add every lane without a branch: one
// dump record per lane, so that the unkept lanes do not wait on each other.
inline constexpr std::size_t kDumpRecords = 8;

// Each set is kept in kLanes private copies: the pair with partner j (its
// index in the strips' columns) is added to copy j % kLanes, in the order of
// the pairs. The copies are summed in copy order at the end. Neighbouring
// partners of a point mostly fall in the same bin, and with one copy each
// add waited for the one before it (a store and a load of the same record);
// with a copy per lane the lanes of a block never share a record. Which
// copy a pair takes depends on the pair alone, never on the kernel's width
// or on the threads, so every kernel still gives the same bits.
inline constexpr std::size_t kLanes = 8;

// Copies per set of the variogram's bins: kLanes up to 256 bins, one
// beyond. Neighbouring partners of a point lie within about a sixth of the
// maximum of each other, so they share a bin often among 20 bins and
// seldom among hundreds, while the copies of many bins would cost memory
// and the time to clear and add them. The count depends on the bins alone,
// not on the directions, so that every series of a run is kept alike. The
// map keeps one copy: eight copies of its cells leave the first-level
// cache and cost more than they save.
inline std::size_t LanesFor(std::size_t bins) { return bins <= 256 ? kLanes : 1; }

// Whether the plan's engine keeps its directions' records by class (see
// Accumulator): where the bins are kept in copies, so up to 256 bins. The
// classes take one more set per direction (the overlaps), a few hundred
// kilobytes there; with thousands of bins they would nearly double the
// memory of a run, and each add mostly misses the cache anyway.
inline bool ByClassFor(std::size_t bins) { return LanesFor(bins) == kLanes; }

// The records of one chunk of work. Without directions set 0 holds the
// bins. With directions there are two layouts:
//
// By pair (the 3-D engine, and the plan's beyond 256 bins): set 0 holds the omnidirectional bins, set 1 + i
// direction i, and one more set takes the pairs of no direction (it is
// never read). A kept pair is added to set 0 and to the set of every
// direction it belongs to, in the order of the pairs.
//
// By class (the plan's engine up to 256 bins, see ByClassFor): each kept pair is added once, to the set
// of its class: set 1 + i takes the pairs of direction i alone, NoneSet()
// those of no direction, and set 0 those of two directions or more, which
// are also added to OverlapSet(i) of each of their directions i. With
// directions that cover the half circle without overlapping (0°, 45°, 90°
// and 135° at 22.5°) nearly every pair is in exactly one direction, so a
// pair costs one add instead of two. The omnidirectional bins are the sum
// of the classes (NoneSet(), then 1..n, then 0) and direction i's the sum of
// sets 1 + i and OverlapSet(i), in that fixed order (FinishFromChunks).
//
// The records fill whole cache lines of their own: chunks on different
// threads never share one. Record r of copy l of set s is at
// s * SetStride() + l * SetSize() + r.
class Accumulator {
 public:
  // `lanes`: copies per set, 1 or kLanes.
  Accumulator(std::size_t bins, std::size_t directions, std::size_t lanes, bool byClass = false)
      : size_(bins + 1 + kDumpRecords),
        sets_(SetsFor(directions, byClass)),
        directions_(directions),
        lanes_(lanes == kLanes ? kLanes : 1),
        by_class_(byClass && directions > 0) {
    const std::size_t bytes = (size_ * lanes_ * sets_ * sizeof(BinRecord) + kLine - 1) / kLine * kLine;
    records_.reset(static_cast<BinRecord*>(std::aligned_alloc(kLine, bytes)));
    if (!records_) throw std::bad_alloc();
    std::fill(records_.get(), records_.get() + size_ * lanes_ * sets_, BinRecord{0, 0, 0, 0});
    for (std::size_t i = 0; i < 2 * kLanes; ++i) offsets_[i] = static_cast<double>((i & (lanes_ - 1)) * size_);
  }
  // Bytes an accumulator of these sizes takes.
  static std::size_t Bytes(std::size_t bins, std::size_t directions, std::size_t lanes, bool byClass = false) {
    return (bins + 1 + kDumpRecords) * (lanes == kLanes ? kLanes : 1) * SetsFor(directions, byClass) * sizeof(BinRecord);
  }
  BinRecord* Records(std::size_t set = 0, std::size_t lane = 0) const {
    return records_.get() + set * SetStride() + lane * size_;
  }
  // The copy of the pair with partner j.
  std::size_t LaneOf(std::uint32_t j) const { return j & (lanes_ - 1); }
  std::size_t Lanes() const { return lanes_; }
  std::size_t SetSize() const { return size_; }
  std::size_t SetStride() const { return size_ * lanes_; }
  std::size_t NoneSet() const { return by_class_ ? 1 + directions_ : sets_ - 1; }
  // By class: the set of direction i's pairs that are in another direction too.
  std::size_t OverlapSet(std::size_t i) const { return 2 + directions_ + i; }
  bool ByClass() const { return by_class_; }
  // The dump record of `lane` within a copy.
  double Dump(int lane) const { return static_cast<double>(size_ - kDumpRecords + static_cast<std::size_t>(lane)); }
  // The offset of copy (j + i) % Lanes() for i = 0..kLanes-1, from
  // LaneOffsets() + j % kLanes: the packed kernels add it to their lanes' records.
  const double* LaneOffsets(std::uint32_t j) const { return offsets_ + (j & (kLanes - 1)); }

 private:
  static constexpr std::size_t kLine = 64;
  static std::size_t SetsFor(std::size_t directions, bool byClass) {
    return directions == 0 ? 1 : byClass ? 2 + 2 * directions : directions + 2;
  }
  struct Free {
    void operator()(BinRecord* p) const { std::free(p); }
  };
  std::size_t size_;
  std::size_t sets_;
  std::size_t directions_;
  std::size_t lanes_;
  bool by_class_;
  std::unique_ptr<BinRecord, Free> records_;
  double offsets_[2 * kLanes] = {};
};

// How many chunks the pairs are cut into: a fixed number, so that the sums
// never depend on the machine; fewer where each chunk's bins are large.
inline std::size_t ChunkCount(const BinGrid& grid) { return grid.BinCount <= 10000 ? 16 : 4; }

// The last step of the 2-D and the 3-D engine: each series of `variogram`
// summed from its sets (see Accumulator), set by set in a fixed order and
// each set chunk by chunk in order and in each chunk copy by copy, its bins
// finished, and the note on coordinates too coarse for the bins. By pair
// the omnidirectional bins are summed exactly as in a run without
// directions; by class they are the same sums in another order.
void FinishFromChunks(Variogram& variogram, const std::vector<Accumulator>& chunks, std::span<const SamplePoint> points,
                      double binInterval);

// A direction on one of the four axes of the multiples of 45° (0°, 45°,
// 90°, 135° and their opposites), whose sine and cosine are 0, ±1 and ±√½.
// Its projections then come from products every such direction shares:
//   0°:   along = ±dy               across = ±dx
//   90°:  along = ±dx               across = ±dy
//   45°:  along = ±(dx·√½ + dy·√½)  across = ±(dx·√½ − dy·√½)
//   135°: along = ±(dx·√½ − dy·√½)  across = ±(dx·√½ + dy·√½)
// with exactly the values the scalar test computes (a factor 0 adds a
// signed zero, 1 leaves a coordinate as it is, and negating a factor
// negates its product exactly), so the squares and sizes are the same bits.
enum class Axis : std::int8_t { None = -1, North = 0, East = 1, Diagonal = 2, AntiDiagonal = 3 };
Axis AxisOf(const DirectionTest& direction);
// √½ as the directions of the multiples of 45° take it.
double HalfRootTwo();

// Everything a kernel reads about one run.
struct PairScan {
  const double* X = nullptr;  // the strips' columns
  const double* Y = nullptr;
  const double* Value = nullptr;
  double S = 0.0;          // the maximum distance
  double S2 = 0.0;         // its square
  double Interval = 0.0;   // the bin width
  std::int32_t Bins = 0;
  bool Geometric = false;  // S2 is a normal, finite number: pairs are kept by d² < S2 first
  bool Robust = false;     // the Cressie-Hawkins sums are wanted
  bool Banded = false;     // the directions have a bandwidth
  double NormalFloor = 0.0;  // kept pairs with a smaller d² take the scalar filing
  std::vector<DirectionTest> Directions;  // all with the same tolerance
  bool OnAxes = false;                    // every direction has an Axis
  std::vector<Axis> Axes;                 // of Directions
  // OnAxes with no two directions on one axis; then the direction on each
  // axis, as its set (1 + its index; 0 where none).
  bool DistinctAxes = false;
  std::size_t AxisDirection[4] = {0, 0, 0, 0};
  double HalfRoot = HalfRootTwo();        // √½, taken once rather than in every call of a kernel
  double Reciprocal = 0.0;                // 1 / Interval when both are normal numbers, else 0 (see QuotientNear)
};

// The packed kernels take a quotient q = d / w as d * (1 / w) where 1 / w
// is a normal number, which is q to within 3 units in its last place. The
// two truncate (or round) alike unless a whole number (or a half) lies
// within that error of them; a block with a quotient within kQuotientSlack
// times its size of one divides instead, so every kernel decides each pair
// as the division does.
inline constexpr double kQuotientSlack = 0x1p-50;

// Whether the packed kernels take quotients by the reciprocal on this
// processor: the quicker of the two, measured with the kernels
// (MeasureKernels), and before that the reciprocal; both give the same bits.
bool QuotientsByReciprocal();

// Runs of at least this many candidate pairs (about 0.1 s of one core)
// measure the kernels, once in the process (2-3 ms); smaller runs
// before the first such take the widest kernel.
inline constexpr double kMeasureFrom = 1e8;

// Measures which kernel and which quotients are quickest here (see
// BestKernel) when `work` candidate pairs are at least kMeasureFrom and
// nothing was measured yet; from then on BestKernel and
// QuotientsByReciprocal give that choice.
void MeasureKernels(double work);

// The measured choice, or either way forced (for the tests of both), for
// every later run in the process.
enum class Quotients { Measured, Division, Reciprocal };
void SetQuotients(Quotients quotients);

// Forces `quotients` for its lifetime.
class QuotientsScope {
 public:
  explicit QuotientsScope(Quotients quotients) { SetQuotients(quotients); }
  ~QuotientsScope() { SetQuotients(Quotients::Measured); }
  QuotientsScope(const QuotientsScope&) = delete;
  QuotientsScope& operator=(const QuotientsScope&) = delete;
};

// 1 / w, or 0 when w or it is not a normal number.
inline double NormalReciprocal(double w) {
  const double r = 1.0 / w;
  return std::isnormal(w) && std::isnormal(r) ? r : 0.0;
}

inline void AddTo(BinRecord& record, double d, double dz2, double root) {
  record.SumDistance += d;
  record.SumSquares += dz2;
  record.Count += 1;
  record.SumRoots += root;
}

// A bit for each direction of `scan` the pair (dx, dy) with dx² + dy² = d2
// belongs to (kMaxDirections <= 32). With at most one direction on each
// axis of the multiples of 45° and a square in the unscaled range, from the
// axes' shared products (see Axis), as the packed kernels decide: the same
// bits as InDirection, with fewer products.
[[gnu::always_inline]] inline std::uint32_t DirectionsOf(const PairScan& scan, double dx, double dy, double d2) {
  static_assert(kMaxDirections <= 32, "a bit for each direction");
  std::uint32_t in = 0;
  if (scan.DistinctAxes && d2 >= kDirectionSquareLow && d2 <= kDirectionSquareHigh) {
    const double reach = d2 * scan.Directions[0].CosSquared;
    const double band = scan.Directions[0].Band;  // every direction shares the tolerance and the bandwidth
    const double a = dx * scan.HalfRoot, b = dy * scan.HalfRoot;
    const double diagonal = a + b, anti = a - b;
    const bool axis_in[4] = {dy * dy >= reach && std::fabs(dx) <= band, dx * dx >= reach && std::fabs(dy) <= band,
                             diagonal * diagonal >= reach && std::fabs(anti) <= band,
                             anti * anti >= reach && std::fabs(diagonal) <= band};
    for (int axis = 0; axis < 4; ++axis) {
      if (scan.AxisDirection[axis] != 0 && axis_in[axis]) in |= std::uint32_t{1} << (scan.AxisDirection[axis] - 1);
    }
    return in;
  }
  for (std::size_t i = 0; i < scan.Directions.size(); ++i) {
    if (InDirection(scan.Directions[i], dx, dy, d2)) in |= std::uint32_t{1} << i;
  }
  return in;
}

// A pair whose squared separation passed the d² test (or needs no such
// test): kept when its separation is below the maximum, and added to the
// sets of acc's layout (see Accumulator).
inline void AddPair(const PairScan& scan, double d2, double dx, double dy, double dz, std::size_t lane, Accumulator& acc) {
  const double d = Separation(d2, dx, dy);
  if (d >= scan.S) return;
  const std::size_t k = static_cast<std::size_t>(BinFromQuotient(d / scan.Interval, scan.Bins));
  const double dz2 = dz * dz;
  const double root = scan.Robust ? RootDifference(dz) : 0.0;
  const std::size_t directions = scan.Directions.size();
  if (directions == 0) {
    AddTo(acc.Records(0, lane)[k], d, dz2, root);
    return;
  }
  const std::uint32_t in = DirectionsOf(scan, dx, dy, d2);
  if (!acc.ByClass()) {
    AddTo(acc.Records(0, lane)[k], d, dz2, root);
    for (std::size_t i = 0; i < directions; ++i) {
      if (in & (std::uint32_t{1} << i)) AddTo(acc.Records(1 + i, lane)[k], d, dz2, root);
    }
    return;
  }
  if ((in & (in - 1)) == 0) {  // in one direction or none
    const std::size_t set = in == 0 ? acc.NoneSet() : 1 + static_cast<std::size_t>(__builtin_ctz(in));
    AddTo(acc.Records(set, lane)[k], d, dz2, root);
    return;
  }
  AddTo(acc.Records(0, lane)[k], d, dz2, root);
  for (std::size_t i = 0; i < directions; ++i) {
    if (in & (std::uint32_t{1} << i)) AddTo(acc.Records(acc.OverlapSet(i), lane)[k], d, dz2, root);
  }
}

// The kept lanes of the block of partners j.., pair by pair, as the scalar loop files them.
inline void AddLanesOneByOne(const PairScan& scan, int lanes, unsigned keep, const double* dx, const double* dy,
                             const double* d2, double pz, const double* zs, std::uint32_t j, Accumulator& acc) {
  for (int lane = 0; lane < lanes; ++lane) {
    if (keep & (1u << lane)) {
      AddPair(scan, d2[lane], dx[lane], dy[lane], pz - zs[j + static_cast<std::uint32_t>(lane)],
              acc.LaneOf(j + static_cast<std::uint32_t>(lane)), acc);
    }
  }
}

// A packed kernel: point (px, py, pz) against partners j.. < end of one
// strip (x-sorted), whole blocks of its width only. Returns where the
// scalar loop goes on: after the last whole block, or at the first partner
// whose x lies `window` or more to the right (which ends the run).
// Only for runs where scan.Geometric holds (and, with directions, S2 <=
// kDirectionSquareHigh).
using BlockKernel = std::uint32_t (*)(const PairScan& scan, double px, double py, double pz, std::uint32_t j,
                                      std::uint32_t end, double window, Accumulator& acc);

#if defined(__x86_64__)
std::uint32_t Sse2Block(const PairScan& scan, double px, double py, double pz, std::uint32_t j, std::uint32_t end,
                        double window, Accumulator& acc);
std::uint32_t Avx2Block(const PairScan& scan, double px, double py, double pz, std::uint32_t j, std::uint32_t end,
                        double window, Accumulator& acc);
std::uint32_t Avx512Block(const PairScan& scan, double px, double py, double pz, std::uint32_t j, std::uint32_t end,
                          double window, Accumulator& acc);
#endif

}  // namespace kardelo::detail
