/*
 * Lists the pairs of points that fall in one variogram bin, with the tail, head, distance and half
 * squared difference of each, either as one cloud or in parts of a chosen size. Both ways walk the
 * bin once to count its pairs and again to write them, so storage is sized before it is filled.
 * Samples without elevation whose options fit the plan go through BandWalk, the others through
 * Walk3d. PairCloudParts needs Plan before Part, and it keeps views of the caller's points, which
 * must outlive it. A stopped walk returns like a finished one, so the stop token is tested after
 * each walk before its results are used. The functions at the end sort, measure and select the
 * pairs of a finished cloud.
 */
#include "core/engine/PairCloud.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "core/state/Memory.h"
#include "core/formats/NumberFormat.h"
#include "core/engine/detail/BandWalk.h"
#include "core/engine/detail/DipTest.h"
#include "core/engine/detail/Walk3d.h"
#include "core/detail/SharedWork.h"

namespace kardelo {
namespace {

using detail::BandWalk;
using detail::FoundPair;
using detail::Walk3d;

// Which end of a pair is its head (see CloudPair).
class HeadRule {
 public:
  // Without an azimuth the default sine and cosine stay unused, because directional_ sends HeadIsB
  // straight to the coordinate comparisons.
  explicit HeadRule(std::optional<double> azimuth) : directional_(azimuth.has_value()) {
    if (azimuth) detail::SinCosDegrees(NormalAzimuth(*azimuth), sin_, cos_);
  }
  // Whether b is the head of the pair (a, b); the same answer for (b, a).
  bool HeadIsB(const SamplePoint& a, const SamplePoint& b, std::uint32_t ia, std::uint32_t ib) const {
    // The head is the end further along the azimuth. With azimuth 90 (sine 1, cosine 0), a at (0,
    // 0) and b at (3, 4) give along = 3, so b is the head; swapping the two gives -3 and names the
    // same point.
    if (directional_) {
      const double along = (b.X - a.X) * sin_ + (b.Y - a.Y) * cos_;
      // Zero means the pair lies square to the azimuth or its points coincide, so the direction
      // cannot decide and the coordinates must.
      if (along != 0) return along > 0;
    }
    // The larger X wins, then the larger Y. Each test is antisymmetric, which keeps the answer
    // independent of the order in which the walk found the two points.
    if (b.X != a.X) return b.X > a.X;
    if (b.Y != a.Y) return b.Y > a.Y;
    // Points at the same place are told apart by their index, so that even they have a fixed head.
    return ib > ia;
  }

 private:
  bool directional_;
  double sin_ = 0.0, cos_ = 1.0;
};

// Turns a found pair, whose A and B come in no promised order, into a tail and a head. Values 5
// and 2 give 0.5 * 9 = 4.5 whichever end is the head, since the difference is squared.
CloudPair MakePair(std::span<const SamplePoint> points, const FoundPair& found, const HeadRule& rule) {
  const bool b_heads = rule.HeadIsB(points[found.A], points[found.B], found.A, found.B);
  CloudPair pair;
  pair.Tail = b_heads ? found.A : found.B;
  pair.Head = b_heads ? found.B : found.A;
  const double dz = points[pair.Tail].Value - points[pair.Head].Value;
  pair.Distance = found.Distance;
  pair.HalfSquaredDifference = 0.5 * (dz * dz);
  return pair;
}

// Which end of a pair is its head in 3-D (see CalculatePairCloud of a SampleSet).
class HeadRule3d {
 public:
  // Builds the unit vector (cos dip * sin azimuth, cos dip * cos azimuth, sin dip) that HeadIsB
  // projects pairs on. Azimuth 200 with dip 30 becomes azimuth 20 with dip -30, the exact opposite
  // vector and so the same axis.
  HeadRule3d(const SampleSet& samples, std::optional<Direction3d> direction) : samples_(samples), directional_(direction.has_value()) {
    if (!direction) return;
    // (α, δ) and (α + 180, −δ) are one direction: the azimuth taken in
    // [0, 180) takes the dip with it.
    double sin_a = 0, cos_a = 1, sin_given = 0, cos_given = 1, sin_d = 0, cos_d = 1;
    detail::SinCosDegrees(NormalAzimuth(direction->Azimuth), sin_a, cos_a);
    detail::SinCosDegrees(direction->Azimuth, sin_given, cos_given);
    // The sum is the cosine of the angle between the given and the normalised azimuth: near 1 when
    // nothing changed and near -1 after a half turn. Its sign therefore decides reliably in spite
    // of rounding.
    const bool turned = sin_a * sin_given + cos_a * cos_given < 0;
    detail::SinCosDegrees(turned ? -direction->Dip : direction->Dip, sin_d, cos_d);
    ux_ = cos_d * sin_a;
    uy_ = cos_d * cos_a;
    uz_ = sin_d;
  }
  // Follows the order of HeadRule::HeadIsB, with the elevation difference added to the projection
  // and tested after X and Y. Two samples on one vertical line without a direction thus have the
  // higher one as head.
  bool HeadIsB(std::uint32_t ia, std::uint32_t ib) const {
    const SamplePoint &a = samples_.Points[ia], &b = samples_.Points[ib];
    const double dz = samples_.ElevationOf(ib) - samples_.ElevationOf(ia);
    if (directional_) {
      const double along = (b.X - a.X) * ux_ + (b.Y - a.Y) * uy_ + dz * uz_;
      if (along != 0) return along > 0;
    }
    if (b.X != a.X) return b.X > a.X;
    if (b.Y != a.Y) return b.Y > a.Y;
    if (dz != 0) return dz > 0;
    return ib > ia;
  }

 private:
  // Held by reference, so the sample set must outlive the rule.
  const SampleSet& samples_;
  bool directional_;
  double ux_ = 0.0, uy_ = 1.0, uz_ = 0.0;
};

std::string MemoryProblem(std::int32_t bin, std::int64_t pairs, std::size_t needed, std::size_t limit) {
  return "Bin " + std::to_string(bin) + " holds " + FormatNumber(static_cast<double>(pairs), NumberPattern::Whole) +
         " pairs; listing them would need about " + MemoryText(static_cast<double>(needed)) + " of memory, and at most " +
         MemoryText(static_cast<double>(limit)) + " may be used for the pairs of a bin. Choose a narrower bin interval.";
}

}  // namespace

// A MemoryLimit of zero means that none was set; the limit is then the smaller of the cloud budget
// and the default memory limit.
std::size_t CloudMemoryLimit(const EngineSettings& settings) {
  return settings.MemoryLimit > 0 ? settings.MemoryLimit : std::min(kCloudMemoryBudget, DefaultMemoryLimit());
}

// Adds up the walk's own arrays, one double per point for PairCloud::Values and one CloudPair per
// pair. A negative count is taken as zero, because the cast to an unsigned size would otherwise
// turn it into a huge number.
std::size_t PairCloudMemory(std::size_t points, std::int64_t pairs) {
  return BandWalk::Bytes(points) + points * sizeof(double) +
         static_cast<std::size_t>(std::max<std::int64_t>(pairs, 0)) * sizeof(CloudPair);
}

// Checks the request, walks the bin to count the pairs of each chunk, then walks it again to write
// them. Input that cannot be binned, or fewer than two points, gives a successful cloud without
// pairs rather than a failure.
Outcome<PairCloud> CalculatePairCloud(std::span<const SamplePoint> points, const BinGrid& grid, std::int32_t bin,
                                      const VariogramOptions& options, std::optional<std::size_t> direction, std::stop_token stop,
                                      const EngineSettings& settings) {
  if (Status listable = detail::CheckPairRequest(points.size(), options, direction); !listable) {
    return Outcome<PairCloud>::Failure(std::move(listable.Problem));
  }
  // Tested before the bin number, so that the next message never offers a range of 1 to 0.
  if (grid.BinCount < 1) return Outcome<PairCloud>::Failure("The calculation has no bins.");
  if (bin < 1 || bin > grid.BinCount) {
    return Outcome<PairCloud>::Failure("There is no bin " + std::to_string(bin) + ": the bins are numbered 1 to " +
                                       std::to_string(grid.BinCount) + ".");
  }
  PairCloud cloud;
  cloud.Grid = grid;
  cloud.Bin = bin;
  if (direction) cloud.Azimuth = options.Azimuths[*direction];
  if (!CanBin(grid) || points.size() < 2) return Outcome<PairCloud>::Of(std::move(cloud));

  const std::size_t limit = CloudMemoryLimit(settings);
  // With zero pairs this is the cost of the points alone. Refusing here avoids building a walk
  // that could not fit whatever the count turns out to be.
  if (PairCloudMemory(points.size(), 0) > limit) {
    return Outcome<PairCloud>::Failure(MemoryProblem(bin, 0, PairCloudMemory(points.size(), 0), limit));
  }
  // Declared outside the try block so that the handler can tell a failure before the count was
  // known from one while the list was being made.
  std::int64_t total = 0;
  try {
    const unsigned threads = detail::WalkThreads(settings);
    // Giving the same bin as first and last restricts the walk to the pairs of that bin.
    const BandWalk walk(points, grid, bin, bin, detail::DirectionOf(options, direction), threads, stop);
    if (walk.Stopped()) return Outcome<PairCloud>::Stopped();

    // Counted first, so that the pairs take exactly their memory and each
    // chunk writes its own part of it, in chunk order.
    std::vector<std::int64_t> counts(walk.ChunkCount(), 0);
    walk.ForEachChunk(threads, stop, [&](std::size_t c) {
      // Counted in a local variable and stored once per chunk. Each chunk owns its entry of
      // counts, so the threads need no lock.
      std::int64_t count = 0;
      walk.Walk(c, nullptr, stop, [&](const FoundPair&) { ++count; });
      counts[c] = count;
    });
    // After a stop some chunks are uncounted or partly counted, so their sum must not be used.
    if (stop.stop_requested()) return Outcome<PairCloud>::Stopped();
    total = std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
    if (const std::size_t needed = PairCloudMemory(points.size(), total); needed > limit) {
      return Outcome<PairCloud>::Failure(MemoryProblem(bin, total, needed, limit));
    }

    // Sized in full before the threads start: they write through raw pointers into this array,
    // which must not be reallocated meanwhile.
    cloud.Pairs.resize(static_cast<std::size_t>(total));
    cloud.Values.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) cloud.Values[i] = points[i].Value;
    std::vector<std::size_t> offsets(counts.size() + 1, 0);
    // Running sums give each chunk its first slot: counts 3, 0, 2 give offsets 0, 3, 3, 5, so the
    // third chunk writes slots 3 and 4.
    for (std::size_t c = 0; c < counts.size(); ++c) offsets[c + 1] = offsets[c] + static_cast<std::size_t>(counts[c]);
    const HeadRule rule(cloud.Azimuth);
    walk.ForEachChunk(threads, stop, [&](std::size_t c) {
      // The pointer is advanced without a bound check. This relies on the second walk finding in
      // each chunk exactly as many pairs as the first; a change that makes the two walks differ
      // would write into the next chunk's slots or past the end.
      CloudPair* out = cloud.Pairs.data() + offsets[c];
      walk.Walk(c, nullptr, stop, [&](const FoundPair& found) { *out++ = MakePair(points, found, rule); });
    });
    if (stop.stop_requested()) return Outcome<PairCloud>::Stopped();
    return Outcome<PairCloud>::Of(std::move(cloud));
  } catch (const std::bad_alloc&) {
    // A total of zero covers running out of memory before the counting ended, when no number of
    // pairs can be reported.
    if (total == 0) {
      return Outcome<PairCloud>::Failure("There is not enough memory to find the pairs of bin " + std::to_string(bin) + " among " +
                                         FormatNumber(static_cast<double>(points.size()), NumberPattern::Whole) + " points.");
    }
    return Outcome<PairCloud>::Failure("Bin " + std::to_string(bin) + " holds " +
                                       FormatNumber(static_cast<double>(total), NumberPattern::Whole) +
                                       " pairs; there is not enough memory to list them (about " +
                                       MemoryText(static_cast<double>(PairCloudMemory(points.size(), total))) +
                                       "). Choose a narrower bin interval.");
  }
}

// Hands flat samples with plain options to the overload above; the rest is the same
// count-then-write scheme on Walk3d, with elevation and dip taken into account.
Outcome<PairCloud> CalculatePairCloud(const SampleSet& samples, const BinGrid& grid, std::int32_t bin, const VariogramOptions& options,
                                      std::optional<std::size_t> direction, std::stop_token stop, const EngineSettings& settings) {
  if (!samples.HasElevation() && FitsThePlan(options)) {
    return CalculatePairCloud(std::span<const SamplePoint>(samples.Points), grid, bin, options, direction, stop, settings);
  }
  // The checks and the empty cases of the plan's, on no points.
  Outcome<PairCloud> empty = CalculatePairCloud(std::span<const SamplePoint>(), grid, bin, options, direction, stop, settings);
  // The call on an empty span ends at the test for fewer than two points, after the bin number was
  // checked and Grid, Bin and Azimuth were filled in. Its cloud is therefore the starting point
  // for the 3-D one.
  if (!empty) return empty;
  // Repeated because the call above saw a count of zero points; this one passes the real number of
  // samples.
  if (Status listable = detail::CheckPairRequest(samples.size(), options, direction); !listable) {
    return Outcome<PairCloud>::Failure(std::move(listable.Problem));
  }
  if (std::string problem = CheckSampleOptions(samples, options); !problem.empty()) return Outcome<PairCloud>::Failure(std::move(problem));
  PairCloud cloud = std::move(*empty);
  std::optional<Direction3d> axis;
  if (direction) {
    axis = DirectionOf(options, *direction);
    cloud.Dip = axis->Dip;
  }
  if (!CanBin(grid) || samples.size() < 2) return Outcome<PairCloud>::Of(std::move(cloud));

  const std::size_t limit = CloudMemoryLimit(settings);
  // The 3-D case adds one 32-bit index per sample to the plan's estimate: a million samples add
  // 4,000,000 bytes. The same amount is added in the check after counting.
  const std::size_t order_bytes = samples.size() * sizeof(std::uint32_t);
  if (PairCloudMemory(samples.size(), 0) + order_bytes > limit) {
    return Outcome<PairCloud>::Failure(MemoryProblem(bin, 0, PairCloudMemory(samples.size(), 0) + order_bytes, limit));
  }
  std::int64_t total = 0;
  try {
    const Walk3d walk(samples, grid, bin, bin, options, direction);
    const unsigned threads = detail::WalkThreads(settings);
    std::vector<std::int64_t> counts(walk.ChunkCount(), 0);
    std::atomic<std::size_t> next{0};
    const auto each_chunk = [&](auto&& work) {
      // The counter is shared by both passes and stands past the last chunk after the first.
      // Without this reset the second pass would find no work and leave the pairs unwritten.
      next = 0;
      detail::ShareWork(threads, [&](unsigned) {
        // Each fetch_add hands a chunk number to one thread alone, so quick threads take more
        // chunks. The counter may run past the end, which merely ends the loops.
        for (std::size_t c = next.fetch_add(1); c < counts.size(); c = next.fetch_add(1)) {
          if (stop.stop_requested()) return;
          work(c);
        }
      });
    };
    each_chunk([&](std::size_t c) {
      std::int64_t count = 0;
      walk.Walk(c, stop, [&](std::uint32_t, std::uint32_t, double, std::int32_t) { ++count; });
      counts[c] = count;
    });
    if (stop.stop_requested()) return Outcome<PairCloud>::Stopped();
    total = std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
    if (const std::size_t needed = PairCloudMemory(samples.size(), total) + order_bytes; needed > limit) {
      return Outcome<PairCloud>::Failure(MemoryProblem(bin, total, needed, limit));
    }
    cloud.Pairs.resize(static_cast<std::size_t>(total));
    cloud.Values.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) cloud.Values[i] = samples.Points[i].Value;
    // As in the plan: the offsets give each chunk its own run of slots, so the order of the list
    // follows the chunks and not the timing of the threads.
    std::vector<std::size_t> offsets(counts.size() + 1, 0);
    for (std::size_t c = 0; c < counts.size(); ++c) offsets[c + 1] = offsets[c] + static_cast<std::size_t>(counts[c]);
    const HeadRule3d rule(samples, axis);
    each_chunk([&](std::size_t c) {
      // Unchecked like the plan's writer, so both passes must visit the same pairs of the same
      // chunk.
      CloudPair* out = cloud.Pairs.data() + offsets[c];
      walk.Walk(c, stop, [&](std::uint32_t a, std::uint32_t b, double h, std::int32_t) {
        const bool b_heads = rule.HeadIsB(a, b);
        CloudPair pair;
        pair.Tail = b_heads ? a : b;
        pair.Head = b_heads ? b : a;
        const double dv = samples.Points[pair.Tail].Value - samples.Points[pair.Head].Value;
        pair.Distance = h;
        pair.HalfSquaredDifference = 0.5 * (dv * dv);
        *out++ = pair;
      });
    });
    if (stop.stop_requested()) return Outcome<PairCloud>::Stopped();
    return Outcome<PairCloud>::Of(std::move(cloud));
  } catch (const std::bad_alloc&) {
    return Outcome<PairCloud>::Failure("There is not enough memory to list the pairs of bin " + std::to_string(bin) + " (" +
                                       FormatNumber(static_cast<double>(total), NumberPattern::Whole) + " pairs). Choose a narrower bin interval.");
  }
}

// The walk that Plan builds and Part reuses. When a walk exists, one of the two members is filled,
// and Part chooses its branch by testing Space.
struct PairCloudParts::Walk {
  std::optional<BandWalk> Pairs;  // in the plan
  std::optional<Walk3d> Space;    // in 3-D
};

namespace {

// Runs work(c) for every chunk of `walk` on `threads` threads.
template <class Work>
void EachChunk3d(const Walk3d& walk, unsigned threads, const std::stop_token& stop, Work&& work) {
  // The counter is local, so every call starts again at the first chunk. On a stop the function
  // returns normally with chunks left undone, and the caller has to test the token itself.
  std::atomic<std::size_t> next{0};
  detail::ShareWork(threads, [&](unsigned) {
    for (std::size_t c = next.fetch_add(1); c < walk.ChunkCount(); c = next.fetch_add(1)) {
      if (stop.stop_requested()) return;
      work(c);
    }
  });
}

}  // namespace

// These members are defined here, after Walk, because destroying or moving the owned Walk needs
// its complete type, which the class declaration does not have.
PairCloudParts::PairCloudParts() = default;
PairCloudParts::PairCloudParts(PairCloudParts&&) noexcept = default;
PairCloudParts& PairCloudParts::operator=(PairCloudParts&&) noexcept = default;
PairCloudParts::~PairCloudParts() = default;

// Counts the pairs of the bin by the lower index of their two points, then cuts the points into
// consecutive runs whose pairs fit in partBytes. No pair is stored; Part walks again for those of
// its run. The plan keeps the span itself, so the points must stay in place and unchanged while
// parts are read.
Outcome<PairCloudParts> PairCloudParts::Plan(std::span<const SamplePoint> points, const BinGrid& grid, std::int32_t bin,
                                             const VariogramOptions& options, std::optional<std::size_t> direction,
                                             std::size_t partBytes, std::stop_token stop, const EngineSettings& settings) {
  using Result = Outcome<PairCloudParts>;
  // The checks and the empty cases of CalculatePairCloud, on no points.
  Outcome<PairCloud> empty = CalculatePairCloud(points.first(0), grid, bin, options, direction, stop, settings);
  if (!empty) return Result::Failure(empty.Problem);
  if (Status listable = detail::CheckPairRequest(points.size(), options, direction); !listable) {
    return Result::Failure(std::move(listable.Problem));
  }
  PairCloudParts plan;
  plan.points_ = points;
  // Kept as the template that Part copies, so each part carries the same grid, bin and azimuth.
  plan.empty_ = std::move(*empty);
  // The plan is returned without a walk, which Part answers with an empty cloud.
  if (!CanBin(grid) || points.size() < 2) return Result::Of(std::move(plan));
  try {
    plan.threads_ = detail::WalkThreads(settings);
    plan.walk_ = std::make_unique<Walk>(
        Walk{BandWalk(points, grid, bin, bin, detail::DirectionOf(options, direction), plan.threads_, stop), std::nullopt});
    if (plan.walk_->Pairs->Stopped()) return Result::Stopped();
    // One counter per point, zero at the start as C++20 initialises atomics. They are atomic
    // because different chunks may find pairs of the same point.
    std::vector<std::atomic<std::uint32_t>> counts(points.size());
    const BandWalk& walk = *plan.walk_->Pairs;
    walk.ForEachChunk(plan.threads_, stop, [&](std::size_t c) {
      walk.Walk(c, nullptr, stop, [&](const FoundPair& found) {
        // Filing a pair under its lower index puts it in exactly one part. Relaxed order is enough
        // for a tally that is read only after the walk.
        counts[std::min(found.A, found.B)].fetch_add(1, std::memory_order_relaxed);
      });
    });
    if (stop.stop_requested()) return Result::Stopped();
    // At least one pair per part, even when partBytes is smaller than a CloudPair.
    const std::int64_t per_part = std::max<std::int64_t>(1, static_cast<std::int64_t>(partBytes / sizeof(CloudPair)));
    std::int64_t in_part = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::int64_t count = counts[i].load(std::memory_order_relaxed);
      // With per_part 10 and counts 4, 5, 3, 12, 1 the cuts fall before points 2, 3 and 4, giving
      // parts of 9, 3, 12 and 1 pairs. A point's pairs are never split, so a part can exceed the
      // size when one point alone does; testing in_part > 0 avoids cutting off a part without
      // pairs.
      if (in_part > 0 && in_part + count > per_part) {
        plan.starts_.push_back(static_cast<std::uint32_t>(i));
        plan.part_pairs_.push_back(in_part);
        in_part = 0;
      }
      in_part += count;
      plan.total_ += count;
    }
    // Closes the last run. A bin without pairs still gets this one part, with a count of zero.
    plan.starts_.push_back(static_cast<std::uint32_t>(points.size()));
    plan.part_pairs_.push_back(in_part);
    return Result::Of(std::move(plan));
  } catch (const std::bad_alloc&) {
    return Result::Failure("There is not enough memory to count the pairs of bin " + std::to_string(bin) + " among " +
                           FormatNumber(static_cast<double>(points.size()), NumberPattern::Whole) + " points.");
  }
}

// Plans flat samples through the overload above and the others on Walk3d. The result points into
// `samples`, so the set must neither move nor change before the last call of Part.
Outcome<PairCloudParts> PairCloudParts::Plan(const SampleSet& samples, const BinGrid& grid, std::int32_t bin,
                                             const VariogramOptions& options, std::optional<std::size_t> direction,
                                             std::size_t partBytes, std::stop_token stop, const EngineSettings& settings) {
  using Result = Outcome<PairCloudParts>;
  if (!samples.HasElevation() && FitsThePlan(options)) {
    return Plan(std::span<const SamplePoint>(samples.Points), grid, bin, options, direction, partBytes, stop, settings);
  }
  // The checks and the empty cases of the 3-D cloud, on no points.
  Outcome<PairCloud> empty = CalculatePairCloud(std::span<const SamplePoint>(), grid, bin, options, direction, stop, settings);
  if (!empty) return Result::Failure(empty.Problem);
  if (Status listable = detail::CheckPairRequest(samples.size(), options, direction); !listable) {
    return Result::Failure(std::move(listable.Problem));
  }
  if (std::string problem = CheckSampleOptions(samples, options); !problem.empty()) return Result::Failure(std::move(problem));
  PairCloudParts plan;
  plan.points_ = samples.Points;
  // Needed besides the points because HeadRule3d reads elevations from the sample set.
  plan.samples_ = &samples;
  plan.empty_ = std::move(*empty);
  if (direction) {
    plan.axis_ = DirectionOf(options, *direction);
    // Written into the template, so that the parts carry the dip as the whole cloud does.
    plan.empty_.Dip = plan.axis_->Dip;
  }
  if (!CanBin(grid) || samples.size() < 2) return Result::Of(std::move(plan));
  try {
    plan.threads_ = detail::WalkThreads(settings);
    plan.walk_ = std::make_unique<Walk>(Walk{std::nullopt, std::nullopt});
    // Built in place inside the heap object, so the walk keeps its address when the plan itself is
    // moved.
    plan.walk_->Space.emplace(samples, grid, bin, bin, options, direction);
    const Walk3d& walk = *plan.walk_->Space;
    std::vector<std::atomic<std::uint32_t>> counts(samples.size());
    EachChunk3d(walk, plan.threads_, stop, [&](std::size_t c) {
      walk.Walk(c, stop, [&](std::uint32_t a, std::uint32_t b, double, std::int32_t) { counts[std::min(a, b)].fetch_add(1, std::memory_order_relaxed); });
    });
    if (stop.stop_requested()) return Result::Stopped();
    const std::int64_t per_part = std::max<std::int64_t>(1, static_cast<std::int64_t>(partBytes / sizeof(CloudPair)));
    std::int64_t in_part = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::int64_t count = counts[i].load(std::memory_order_relaxed);
      // The same cut as in the plan: a new part begins before the point whose pairs would take the
      // current one over per_part.
      if (in_part > 0 && in_part + count > per_part) {
        plan.starts_.push_back(static_cast<std::uint32_t>(i));
        plan.part_pairs_.push_back(in_part);
        in_part = 0;
      }
      in_part += count;
      plan.total_ += count;
    }
    plan.starts_.push_back(static_cast<std::uint32_t>(samples.size()));
    plan.part_pairs_.push_back(in_part);
    return Result::Of(std::move(plan));
  } catch (const std::bad_alloc&) {
    return Result::Failure("There is not enough memory to count the pairs of bin " + std::to_string(bin) + " among " +
                           FormatNumber(static_cast<double>(samples.size()), NumberPattern::Whole) + " points.");
  }
}

// Walks the whole bin again and keeps the pairs whose lower index lies in this part's run, so each
// part costs a full walk in time but holds just its own pairs. A part number out of range gives an
// empty cloud, not a failure.
Outcome<PairCloud> PairCloudParts::Part(std::size_t part, std::stop_token stop) const {
  PairCloud cloud = empty_;
  if (!walk_ || part >= PartCount()) return Outcome<PairCloud>::Of(std::move(cloud));
  // The run is half open: `end` is the first point of the next part, or the number of points for
  // the last.
  const std::uint32_t first = starts_[part], end = starts_[part + 1];
  try {
    cloud.Pairs.resize(static_cast<std::size_t>(part_pairs_[part]));
    // Values covers all the points, not just this run, because the higher index of a pair can lie
    // anywhere after it and Tail and Head number the full set.
    cloud.Values.resize(points_.size());
    for (std::size_t i = 0; i < points_.size(); ++i) cloud.Values[i] = points_[i].Value;
    // The next free slot, shared by the threads. Slots are taken in order of arrival, which
    // changes from run to run.
    std::atomic<std::size_t> next{0};
    if (walk_->Space) {
      const HeadRule3d rule(*samples_, axis_);
      EachChunk3d(*walk_->Space, threads_, stop, [&](std::size_t c) {
        walk_->Space->Walk(c, stop, [&](std::uint32_t a, std::uint32_t b, double h, std::int32_t) {
          const std::uint32_t i = std::min(a, b);
          // Must use the same lower index as the count in Plan, or part_pairs_ would no longer
          // match the pairs kept here.
          if (i < first || i >= end) return;
          const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
          if (k >= cloud.Pairs.size()) return;  // the walk files each pair as the counting walk did; the bound is a guard
          const bool b_heads = rule.HeadIsB(a, b);
          CloudPair& pair = cloud.Pairs[k];
          pair.Tail = b_heads ? a : b;
          pair.Head = b_heads ? b : a;
          const double dv = points_[pair.Tail].Value - points_[pair.Head].Value;
          pair.Distance = h;
          pair.HalfSquaredDifference = 0.5 * (dv * dv);
        });
      });
      // Tested before sorting, since a stopped walk leaves slots unfilled.
      if (stop.stop_requested()) return Outcome<PairCloud>::Stopped();
      // Restores a fixed order after the threads filled the slots as they came.
      SortByPoints(cloud.Pairs);
      return Outcome<PairCloud>::Of(std::move(cloud));
    }
    const HeadRule rule(cloud.Azimuth);
    const BandWalk& walk = *walk_->Pairs;
    walk.ForEachChunk(threads_, stop, [&](std::size_t c) {
      walk.Walk(c, nullptr, stop, [&](const FoundPair& found) {
        const std::uint32_t i = std::min(found.A, found.B);
        if (i < first || i >= end) return;
        // The walk files each pair as the counting walk did; the bound is a guard.
        if (const std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < cloud.Pairs.size()) {
          // Each k is given out once, so no two threads write the same element.
          cloud.Pairs[k] = MakePair(points_, found, rule);
        }
      });
    });
    if (stop.stop_requested()) return Outcome<PairCloud>::Stopped();
    SortByPoints(cloud.Pairs);
    return Outcome<PairCloud>::Of(std::move(cloud));
  } catch (const std::bad_alloc&) {
    return Outcome<PairCloud>::Failure("There is not enough memory to list " +
                                       FormatNumber(static_cast<double>(part_pairs_[part]), NumberPattern::Whole) + " pairs of bin " +
                                       std::to_string(cloud.Bin) + ".");
  }
}

void SortByPoints(std::vector<CloudPair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const CloudPair& a, const CloudPair& b) {
    const std::uint32_t ai = a.I(), bi = b.I();
    return ai != bi ? ai < bi : a.J() < b.J();
  });
}

double CloudValue(const PairCloud& cloud, const CloudPair& pair, CloudAxis axis) {
  switch (axis) {
    case CloudAxis::Distance: return pair.Distance;
    case CloudAxis::HalfSquaredDifference: return pair.HalfSquaredDifference;
    case CloudAxis::TailValue: return cloud.TailValue(pair);
    case CloudAxis::HeadValue: return cloud.HeadValue(pair);
  }
  // Reached just for a value that is none of the enumerators.
  return 0.0;
}

// An empty cloud gives a default extent. Otherwise the infinities are replaced by the first
// ordinary value, and a single pair gives Low equal to High. A NaN loses both comparisons and
// leaves the extent as it was.
CloudExtent ExtentOf(const PairCloud& cloud, CloudAxis axis) {
  if (cloud.Pairs.empty()) return {};
  CloudExtent extent{INFINITY, -INFINITY};
  for (const CloudPair& pair : cloud.Pairs) {
    const double value = CloudValue(cloud, pair, axis);
    extent.Low = std::min(extent.Low, value);
    extent.High = std::max(extent.High, value);
  }
  return extent;
}

std::vector<CloudPair> PairsInRectangle(const PairCloud& cloud, CloudAxis x, double xLow, double xHigh, CloudAxis y, double yLow,
                                        double yHigh) {
  std::vector<CloudPair> inside;
  for (const std::size_t i : IndicesInRectangle(cloud, x, xLow, xHigh, y, yLow, yHigh)) inside.push_back(cloud.Pairs[i]);
  return inside;
}

// Scans every pair once and returns positions in cloud.Pairs. After a stop it returns what was
// found so far, unsorted and with no sign of being incomplete, so a caller that passes a token
// must test it.
std::vector<std::size_t> IndicesInRectangle(const PairCloud& cloud, CloudAxis x, double xLow, double xHigh, CloudAxis y, double yLow,
                                            double yHigh, std::stop_token stop) {
  std::vector<std::size_t> inside;
  // The token is tested every 1,048,576 pairs, and also before the first, so an early stop gives
  // an empty list.
  constexpr std::size_t kBetweenStops = 1 << 20;
  for (std::size_t i = 0; i < cloud.Pairs.size(); ++i) {
    if (i % kBetweenStops == 0 && stop.stop_requested()) return inside;
    const double u = CloudValue(cloud, cloud.Pairs[i], x), v = CloudValue(cloud, cloud.Pairs[i], y);
    // The edges belong to the rectangle. A NaN coordinate fails the tests, and a low bound above
    // its high one selects nothing.
    if (u >= xLow && u <= xHigh && v >= yLow && v <= yHigh) inside.push_back(i);
  }
  const auto key = [&](std::size_t i) {
    const CloudPair& pair = cloud.Pairs[i];
    return (static_cast<std::uint64_t>(pair.I()) << 32) | pair.J();
  };
  std::sort(inside.begin(), inside.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return inside;
}

}  // namespace kardelo
