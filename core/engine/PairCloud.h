#pragma once
// The variogram cloud: the pairs behind one bin of a calculation, each with
// its separation, its half squared difference and the values at its two
// ends (the h-scatterplot).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/engine/BinGrid.h"
#include "core/engine/Variogram3d.h"
#include "core/Outcome.h"
#include "core/reading/Samples.h"
#include "core/engine/Variogram.h"
#include "core/engine/VariogramOptions.h"

namespace kardelo {

// One pair of points. Its head is the end further along the direction: for
// a direction with azimuth α, taken as the same axis in [0°, 180°) (see
// NormalAzimuth), the point with the larger (x·sin α + y·cos α), so the
// northern end for 0°, the eastern for 90°, the south-eastern for 135°.
// Omnidirectionally, and where that projection ties, the head is the point
// with the larger x, then the larger y; at one place, the later point.
struct CloudPair {
  std::uint32_t Tail = 0;  // index of the tail into the points
  std::uint32_t Head = 0;  // index of the head into the points
  double Distance = 0.0;   // the separation, exactly as the engine computes it
  double HalfSquaredDifference = 0.0;  // 0.5 (z_tail - z_head)²; +inf where the square overflows
  // The two indices in ascending order.
  std::uint32_t I() const { return Tail < Head ? Tail : Head; }
  std::uint32_t J() const { return Tail < Head ? Head : Tail; }
  bool operator==(const CloudPair&) const = default;
};
// The values at the two ends are not kept with each pair but once per point
// (PairCloud::Values): a bin of 10 million pairs takes 240 MB, not 400 MB.
static_assert(sizeof(CloudPair) == 24);

// The pairs of one bin.
struct PairCloud {
  BinGrid Grid;                   // of the calculation
  std::int32_t Bin = 0;           // 1..Grid.BinCount
  std::optional<double> Azimuth;  // the direction's azimuth as given; none omnidirectionally
  double Dip = 0.0;               // the direction's dip (3-D, negative down); 0 in the plan
  // The pairs, in an order that is the same on every run and any number of
  // threads but follows the engine's walk; SortByPoints puts them in order.
  std::vector<CloudPair> Pairs;
  // z of every point, by the index a pair names (empty without pairs).
  std::vector<double> Values;
  double TailValue(const CloudPair& pair) const { return Values[pair.Tail]; }
  double HeadValue(const CloudPair& pair) const { return Values[pair.Head]; }
};

// What a cloud may take at most unless EngineSettings::MemoryLimit says
// otherwise (nor more than half of this computer's memory): 2 GB, some 80
// million pairs.
inline constexpr std::size_t kCloudMemoryBudget = std::size_t{2} << 30;

// The most memory a cloud or the box plots may take under `settings`.
std::size_t CloudMemoryLimit(const EngineSettings& settings);

// The pairs of `points` that CalculateVariogram(points, grid, options) files
// into bin `bin` (1..grid.BinCount) of the omnidirectional variogram, or,
// with `direction` (an index into options.Azimuths), of that direction:
// every pair (i < j) once, so that there are exactly as many as the bin's
// PairCount. Every separation in [(bin − 1)·w, bin·w) (w the interval, with
// the engine's rounding; the last bin also takes what rounds onto its upper
// edge below MaxDistance). `options` must pass CheckVariogramOptions.
//
// Cost: two walks (one to count, one to list) over the pairs closer than
// the bin's upper edge (the strips skip those farther apart; those inside
// its lower edge are refused by a test on d² alone), on every core when
// long, and 24 bytes per pair and 8 per point (PairCloudMemory): on two
// cores, about 1 s for a bin of 5 million pairs among 32,767 points. A cloud
// that would exceed CloudMemoryLimit(settings) is refused with its pair
// count and the limit, after the counting walk and before anything is
// listed; a requested `stop` ends it within a fraction of a millisecond's
// work per thread (Cancelled).
// Refused: a bin outside 1..BinCount, a direction that is not one of
// `options`, 2^32 points or more.
Outcome<PairCloud> CalculatePairCloud(std::span<const SamplePoint> points, const BinGrid& grid, std::int32_t bin,
                                      const VariogramOptions& options = {}, std::optional<std::size_t> direction = std::nullopt,
                                      std::stop_token stop = {}, const EngineSettings& settings = {});

// The pairs of `samples` that CalculateVariogram(samples, grid, options)
// (Variogram3d.h) files into bin `bin`, as above: for a survey in the plan
// whose options FitsThePlan, exactly the call above on samples.Points;
// otherwise the pairs at their 3-D separation h = √(dx² + dy² + dz²) (dz 0
// without elevations), in the bin by the 3-D engine's rule and, with
// `direction`, in it by the 3-D engine's very test (gamv's four, its dip
// and tolerances, detail/DipTest.h), among the pairs options.Pairs takes by
// hole. The head of a pair in a direction with a dip is the end further
// along its 3-D axis (cos δ sin α, cos δ cos α, sin δ); omnidirectionally
// and where that ties, the larger x, then y, then elevation, then the later
// point. Same memory refusal, stop and threads as above; a walk over the
// points sorted by x, each paired with those less than MaxDistance to its
// right. Refused besides: what CheckSampleOptions refuses.
Outcome<PairCloud> CalculatePairCloud(const SampleSet& samples, const BinGrid& grid, std::int32_t bin,
                                      const VariogramOptions& options = {}, std::optional<std::size_t> direction = std::nullopt,
                                      std::stop_token stop = {}, const EngineSettings& settings = {});

// The pairs of a bin, as CalculatePairCloud finds them, listed part by part
// in order of I(), then J(), so that a bin of any size can be written out
// in bounded memory: each part holds the pairs of a run of points (by I())
// and takes at most the bytes asked for (a point whose own pairs take more
// is a part alone). Memory: the walk's strips and 4 bytes a point while
// the plan lives, and one part at a time. Cost: one walk to count the pairs
// of each point, then one walk for each part.
class PairCloudParts {
 public:
  // Checks the request as CalculatePairCloud does and counts the pairs.
  // `points` must outlive the plan.
  static Outcome<PairCloudParts> Plan(std::span<const SamplePoint> points, const BinGrid& grid, std::int32_t bin,
                                      const VariogramOptions& options, std::optional<std::size_t> direction, std::size_t partBytes,
                                      std::stop_token stop = {}, const EngineSettings& settings = {});
  // The same for the pairs CalculatePairCloud(samples, ...) finds: for a
  // survey in the plan whose options FitsThePlan, the call above on
  // samples.Points; otherwise the 3-D walk with the 3-D engine's test.
  // `samples` must outlive the plan.
  static Outcome<PairCloudParts> Plan(const SampleSet& samples, const BinGrid& grid, std::int32_t bin, const VariogramOptions& options,
                                      std::optional<std::size_t> direction, std::size_t partBytes, std::stop_token stop = {},
                                      const EngineSettings& settings = {});
  PairCloudParts(PairCloudParts&&) noexcept;
  PairCloudParts& operator=(PairCloudParts&&) noexcept;
  ~PairCloudParts();

  std::int64_t PairCount() const { return total_; }
  std::size_t PartCount() const { return starts_.size() - 1; }
  // Part `part` (0..PartCount() - 1), its pairs sorted by SortByPoints.
  Outcome<PairCloud> Part(std::size_t part, std::stop_token stop = {}) const;

 private:
  struct Walk;
  PairCloudParts();

  std::span<const SamplePoint> points_;
  const SampleSet* samples_ = nullptr;  // set for the 3-D walk
  std::optional<Direction3d> axis_;     // the 3-D walk's direction
  PairCloud empty_;  // the grid, bin and azimuth every part carries
  std::unique_ptr<Walk> walk_;
  unsigned threads_ = 1;
  std::int64_t total_ = 0;
  std::vector<std::uint32_t> starts_{0};        // part k: points starts_[k] .. starts_[k + 1]
  std::vector<std::int64_t> part_pairs_;        // the pairs of each part
};

// Bytes CalculatePairCloud takes at most for a bin of `pairs` pairs of `points` points.
std::size_t PairCloudMemory(std::size_t points, std::int64_t pairs);

// Puts `pairs` in order of I(), then J().
void SortByPoints(std::vector<CloudPair>& pairs);

// A quantity of a pair: the axes of the cloud and of the h-scatterplot.
enum class CloudAxis { Distance, HalfSquaredDifference, TailValue, HeadValue };

double CloudValue(const PairCloud& cloud, const CloudPair& pair, CloudAxis axis);

// Smallest and largest value of `axis` over the pairs; both 0 without pairs.
struct CloudExtent {
  double Low = 0.0;
  double High = 0.0;
};
CloudExtent ExtentOf(const PairCloud& cloud, CloudAxis axis);

// The pairs of `cloud` whose `x` lies in [xLow, xHigh] and `y` in [yLow,
// yHigh] (closed ranges; a reversed range holds nothing), ordered by
// SortByPoints: the pairs a rectangle drawn on the cloud (distance and half
// squared difference) or on the h-scatterplot (tail and head values) encloses.
std::vector<CloudPair> PairsInRectangle(const PairCloud& cloud, CloudAxis x, double xLow, double xHigh, CloudAxis y, double yLow,
                                        double yHigh);
// The same pairs as indices into cloud.Pairs (8 bytes each, no copy of a
// pair), in the same order. A requested `stop` returns what was found so far.
std::vector<std::size_t> IndicesInRectangle(const PairCloud& cloud, CloudAxis x, double xLow, double xHigh, CloudAxis y, double yLow,
                                            double yHigh, std::stop_token stop = {});

}  // namespace kardelo
