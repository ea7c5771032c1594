// The 3-D walk of several variables. The points take the plan's strips
// (PairWalk.h), with each point's elevation, hole and values in columns of
// their own in the strips' order; each pair looked at is kept by its 3-D
// separation, by the holes it joins and, for each direction, by gamv's
// tests exactly as the single-variable 3-D engine decides them
// (DipTest.h). A bin's record holds, per entry, a count, a distance sum,
// the sum of products (of squares for a direct or pseudo-cross entry) and
// the robust sum of a direct entry. The work is cut into a fixed number of
// chunks, each with its records, merged in chunk order.

#include "core/engine/detail/MultiWalk3d.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/engine/detail/DipTest.h"
#include "core/engine/detail/PairKernels.h"
#include "core/engine/detail/PairWalk.h"
#include "core/engine/detail/Strips.h"
#include "core/engine/detail/VariogramDetail.h"

namespace kardelo::detail {
namespace {

constexpr std::size_t kFields = 4;  // count, distance, sum, robust sum

// One requested variogram, in the order of `pairs`, so entry e here is `pairs[e]` again when
// AddSums3d merges. First == Second makes it a direct entry, whose product of differences is then
// a square.
struct Entry3d {
  std::size_t First = 0, Second = 0;
  bool Pseudo = false;
};

// Read-only once constructed: Run is const and writes only to the `acc` it is given, so several
// chunks can share one engine. The strips are held by reference and must outlive it.
class Engine3d {
 public:
  Engine3d(const Strips& strips, const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, CrossKind cross,
           const std::vector<VariablePairVariogram>& pairs)
      : strips_(strips), variables_(samples.VariableCount()) {
    s_ = grid.MaxDistance;
    s2_ = s_ * s_;
    interval_ = grid.BinInterval;
    bins_ = grid.BinCount;
    // The squared test is used only when s² is a normal number. With s = 1e-170 the square
    // underflows to 0, and `h2 >= s2_` would then drop every pair; such runs rely on the test of h
    // alone.
    geometric_ = std::isnormal(s2_) && std::isfinite(s2_);
    robust_ = options.Estimate == Estimator::CressieHawkins;
    holes_ = options.Pairs;
    for (std::size_t i = 0; i < options.Azimuths.size(); ++i) directions_.push_back(MakeDipTest(DirectionOf(options, i)));
    for (const VariablePairVariogram& p : pairs) {
      entries_.push_back({p.First, p.Second, p.First != p.Second && cross == CrossKind::Pseudo});
      pseudo_ = pseudo_ || entries_.back().Pseudo;
    }
    const std::size_t n = strips.Index.size();
    z_.resize(n);
    for (std::size_t at = 0; at < n; ++at) z_[at] = samples.ElevationOf(strips.Index[at]);
    // The hole column stays empty when every pair is taken; PairWithRange tests the same condition
    // before it indexes hole_, and the two must stay in step.
    if (holes_ != HolePairs::All) {
      hole_.resize(n);
      for (std::size_t at = 0; at < n; ++at) hole_[at] = samples.Holes[strips.Index[at]];
    }
    values_.resize(n * variables_);
    for (std::size_t at = 0; at < n; ++at) {
      for (std::size_t v = 0; v < variables_; ++v) values_[at * variables_ + v] = samples.ValueOf(v, strips.Index[at]);
    }
    // A pseudo-cross term subtracts one variable from another, so a constant offset between them
    // would not cancel as it does in a difference of one variable. With means of 100 and 2, each
    // term would carry about 98 before squaring.
    if (pseudo_) {
      // Each variable as its deviation from its own mean, over the points at which it is measured.
      std::vector<double> sums(variables_, 0.0), counts(variables_, 0.0);
      for (std::size_t at = 0; at < n; ++at) {
        for (std::size_t v = 0; v < variables_; ++v) {
          const double z = values_[at * variables_ + v];
          if (std::isnan(z)) continue;
          sums[v] += z;
          counts[v] += 1;
        }
      }
      centred_ = values_;
      for (std::size_t at = 0; at < n; ++at) {
        // A missing value stays NaN through the subtraction, which is how AddPair recognises it.
        // The max keeps the divisor at 1 for a variable measured nowhere.
        for (std::size_t v = 0; v < variables_; ++v) centred_[at * variables_ + v] -= sums[v] / std::max(1.0, counts[v]);
      }
    }
  }

  std::size_t RecordWidth() const { return entries_.size() * kFields; }
  // One record more than there are bins, so that bin k sits at index k. With 20 bins, 3 entries
  // and 2 directions a record is 12 doubles, a set 21 * 12 = 252, and a chunk's 3 sets 756.
  std::size_t SetSize() const { return (static_cast<std::size_t>(bins_) + 1) * RecordWidth(); }
  std::size_t Sets() const { return 1 + directions_.size(); }

  void Run(std::size_t first, std::size_t last, const std::vector<double>& work, std::vector<double>& acc, std::atomic<double>* done,
           const std::stop_token& stop) const {
    WalkStrips(
        strips_, first, last, work, done, stop, [this](double gap) { return StripWindow(geometric_, s_, s2_, gap); },
        [this, &acc](std::uint32_t i, std::uint32_t j, std::uint32_t end, double window) -> std::uint64_t {
          return PairWithRange(i, j, end, window, acc);
        });
  }

 private:
  std::uint64_t PairWithRange(std::uint32_t i, std::uint32_t j, std::uint32_t end, double window, std::vector<double>& acc) const {
    const double* xs = strips_.X.data();
    const double* ys = strips_.Y.data();
    const double px = xs[i], py = ys[i], pz = z_[i];
    const std::uint32_t start = j;
    for (; j < end; ++j) {
      const double dx = px - xs[j];
      if (-dx >= window) break;  // x-sorted: every later partner is farther to the right
      const double dy = py - ys[j];
      const double dz = pz - z_[j];
      const double dxy2 = dx * dx + dy * dy;
      const double h2 = dxy2 + dz * dz;
      // The window bounds the distance in x alone, so partners within it can still be too far in y
      // or in elevation; this drops them before the hole test and the separation are computed.
      if (geometric_ && h2 >= s2_) continue;
      if (holes_ != HolePairs::All && !TakesHoles(holes_, hole_[i], hole_[j])) continue;
      const double h = Separation3d(h2, dx, dy, dz);
      // Written as a negation so that a NaN separation is dropped too.
      if (!(h < s_)) continue;
      const std::size_t k = static_cast<std::size_t>(BinFromQuotient(h / interval_, bins_));
      double* record = acc.data() + k * RecordWidth();
      AddPair(i, j, h, record);
      for (std::size_t t = 0; t < directions_.size(); ++t) {
        const DipTest& test = directions_[t];
        if (!OutsideThePlansSector(test, dx, dy, dxy2) && InDipDirection(test, dx, dy, dz, dxy2, h2)) {
          // Set 0 is omnidirectional and direction t has set 1 + t, so adding whole sets to the
          // pointer reaches the same bin there. A pair lying in several directions is added to
          // each of them.
          AddPair(i, j, h, record + (1 + t) * SetSize());
        }
      }
    }
    // The partners passed over plus one, so even a run that ends at once counts as work. Starting
    // at 10 and stopping at 14 gives 5: four partners examined and the one that ended the run.
    return j - start + 1;
  }

  void AddPair(std::uint32_t a, std::uint32_t b, double h, double* record) const {
    const double* za = values_.data() + static_cast<std::size_t>(a) * variables_;
    const double* zb = values_.data() + static_cast<std::size_t>(b) * variables_;
    // A fixed array on the stack: the number of variables must not exceed kMaxVariables.
    double dz[kMaxVariables];
    for (std::size_t v = 0; v < variables_; ++v) dz[v] = za[v] - zb[v];
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      const Entry3d& entry = entries_[e];
      double* r = record + e * kFields;
      if (entry.Pseudo) {
        const double* ca = centred_.data() + static_cast<std::size_t>(a) * variables_;
        const double* cb = centred_.data() + static_cast<std::size_t>(b) * variables_;
        // Both ways round the pair, each counted by itself, so one pair adds 0, 1 or 2 to the
        // count. If First is measured only at a and Second only at b, just the first term is
        // added.
        for (const double t : {ca[entry.First] - cb[entry.Second], cb[entry.First] - ca[entry.Second]}) {
          if (std::isnan(t)) continue;
          r[0] += 1.0;
          r[1] += h;
          r[2] += t * t;
        }
        continue;
      }
      const double di = dz[entry.First];
      const double dj = dz[entry.Second];
      if (std::isnan(di) || std::isnan(dj)) continue;
      r[0] += 1.0;
      r[1] += h;
      // A cross product keeps its sign: differences of 2 and -3 add -6, so the sum can fall below
      // zero.
      r[2] += di * dj;
      if (robust_) r[3] += RootDifference(di);
    }
  }

  const Strips& strips_;
  std::size_t variables_;
  std::vector<Entry3d> entries_;
  bool pseudo_ = false;
  std::vector<double> z_, values_, centred_;
  std::vector<std::uint32_t> hole_;
  std::vector<DipTest> directions_;
  double s_ = 0, s2_ = 0, interval_ = 0;
  std::int32_t bins_ = 0;
  bool geometric_ = false, robust_ = false;
  HolePairs holes_ = HolePairs::All;
};

// `offset` is where the set starts within a chunk's records and `width` the size of one bin's
// record. The sums are added to what the bins hold, while PairCount is overwritten, so the bins
// should come in empty.
void AddSet(std::vector<LagBin>& series, const std::vector<std::vector<double>>& chunks, std::size_t offset, std::size_t width,
            std::size_t e) {
  std::vector<double> counts(series.size(), 0.0);
  for (const std::vector<double>& acc : chunks) {
    // Starts at 1: record 0 is never copied to the series.
    for (std::size_t k = 1; k < series.size(); ++k) {
      const double* r = acc.data() + offset + k * width + e * kFields;
      counts[k] += r[0];
      series[k].SumDistance += r[1];
      series[k].SumSquaredDifference += r[2];
      series[k].SumRootDifference += r[3];
    }
  }
  for (std::size_t k = 1; k < series.size(); ++k) series[k].PairCount = static_cast<std::int64_t>(counts[k]);
}

}  // namespace

std::size_t Sums3dMemory(std::size_t points, std::size_t variables, std::size_t entries, const BinGrid& grid,
                         const VariogramOptions& options) {
  const std::size_t bins = static_cast<std::size_t>(std::max(0, grid.BinCount)) + 1;
  const std::size_t sets = 1 + options.Azimuths.size();
  // Per point: the values, their centred copy and the elevation, plus the hole number. Two
  // variables take 5 * 8 + 4 = 44 bytes. The centred copy and the holes are counted even for runs
  // that do not allocate them.
  return StripBytes(points) + points * ((2 * variables + 1) * sizeof(double) + sizeof(std::uint32_t)) +
         ChunkCount(grid) * sets * bins * entries * kFields * sizeof(double) + entries * sets * bins * sizeof(LagBin);
}

bool AddSums3d(const SampleSet& samples, const BinGrid& grid, const VariogramOptions& options, CrossKind cross,
               std::vector<VariablePairVariogram>& pairs, unsigned threads, const Progress& progress, double progressInterval,
               std::chrono::steady_clock::time_point start, const std::stop_token& stop) {
  const Strips strips = BuildStrips(samples.Points, grid.MaxDistance, threads, stop);
  if (stop.stop_requested()) return false;
  const std::vector<double> work = StripWork(strips);
  const double total_work = std::accumulate(work.begin(), work.end(), 0.0);
  const Engine3d engine(strips, samples, grid, options, cross, pairs);
  const std::size_t chunk_count = ChunkCount(grid);
  const std::vector<std::size_t> bounds = ChunkBounds(work, chunk_count);
  // Every chunk writes to a vector of its own, so the threads need no lock while adding.
  std::vector<std::vector<double>> partial(chunk_count, std::vector<double>(engine.Sets() * engine.SetSize(), 0.0));
  RunChunks(chunk_count, total_work, threads, progress, progressInterval, start, stop,
            [&](std::size_t c, std::atomic<double>* done) { engine.Run(bounds[c], bounds[c + 1], work, partial[c], done, stop); });
  // Leaves before any merging, so a stopped run adds nothing to the bins of `pairs`.
  if (stop.stop_requested()) return false;
  for (std::size_t e = 0; e < pairs.size(); ++e) {
    Variogram& v = pairs[e].Result;
    AddSet(v.Bins, partial, 0, engine.RecordWidth(), e);
    // Directions must be in the order of options.Azimuths, from which the engine numbered its
    // sets.
    for (std::size_t t = 0; t < v.Directions.size(); ++t) {
      AddSet(v.Directions[t].Bins, partial, (1 + t) * engine.SetSize(), engine.RecordWidth(), e);
    }
  }
  return true;
}

}  // namespace kardelo::detail
