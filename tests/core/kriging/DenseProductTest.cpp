#include "core/kriging/detail/DenseProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kardelo::detail {
namespace {

// C -= A B on matrices whose sizes are not multiples of any kernel's tile
// (nor of the packing blocks, for the larger ones), with A and B read
// straight and transposed, checked against the sum written out.
TEST(SubtractProduct, EveryKernelMatchesTheSumWrittenOut) {
  const struct {
    std::ptrdiff_t rows, columns, depth;
  } sizes[] = {{1, 1, 1}, {7, 5, 3}, {17, 9, 13}, {33, 14, 128}, {200, 3100, 5}, {390, 20, 300}};
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (const ProductKernel kernel : {ProductKernel::Portable, ProductKernel::Avx2, ProductKernel::Avx512}) {
    if (!ProductKernelAvailable(kernel)) continue;
    for (const auto& size : sizes) {
      for (const bool transposed : {false, true}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(kernel) << ": " << size.rows << " x " << size.columns << " x " << size.depth
                                        << (transposed ? ", transposed" : ""));
        const std::ptrdiff_t stride = size.rows + 3;  // C's columns with a gap between them
        std::vector<double> a(static_cast<std::size_t>(size.rows * size.depth)), b(static_cast<std::size_t>(size.depth * size.columns));
        std::vector<double> c(static_cast<std::size_t>(stride * size.columns));
        for (double& v : a) v = unit(random);
        for (double& v : b) v = unit(random);
        for (double& v : c) v = unit(random);
        std::vector<double> expected = c;
        // A column-major; B column-major (depth x columns) or stored as its transpose.
        const auto a_at = [&](std::ptrdiff_t i, std::ptrdiff_t k) { return a[static_cast<std::size_t>(i + k * size.rows)]; };
        const auto b_at = [&](std::ptrdiff_t k, std::ptrdiff_t j) {
          return transposed ? b[static_cast<std::size_t>(j + k * size.columns)] : b[static_cast<std::size_t>(k + j * size.depth)];
        };
        for (std::ptrdiff_t j = 0; j < size.columns; ++j) {
          for (std::ptrdiff_t i = 0; i < size.rows; ++i) {
            long double sum = 0;
            for (std::ptrdiff_t k = 0; k < size.depth; ++k) sum += static_cast<long double>(a_at(i, k)) * b_at(k, j);
            expected[static_cast<std::size_t>(i + j * stride)] -= static_cast<double>(sum);
          }
        }
        const StridedMatrix bm = transposed ? StridedMatrix{b.data(), size.columns, 1} : StridedMatrix{b.data(), 1, size.depth};
        SubtractProduct(kernel, c.data(), stride, size.rows, size.columns, size.depth, {a.data(), 1, size.rows}, bm);
        double worst = 0;
        for (std::size_t at = 0; at < c.size(); ++at) worst = std::max(worst, std::fabs(c[at] - expected[at]));
        // Sums of up to 300 products of numbers below 1 in size.
        EXPECT_LT(worst, 1e-12);
        // The gap rows between C's columns are left alone.
        for (std::ptrdiff_t j = 0; j < size.columns; ++j) {
          for (std::ptrdiff_t i = size.rows; i < stride; ++i) {
            EXPECT_EQ(c[static_cast<std::size_t>(i + j * stride)], expected[static_cast<std::size_t>(i + j * stride)]);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kardelo::detail
