#include "core/kriging/detail/DenseProduct.h"

#include <Eigen/Core>

#include <algorithm>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kardelo::detail {
namespace {

using Index = std::ptrdiff_t;

// The blocking of the packed product: a block of A of kRowBlock x kDepthBlock
// stays in the level-2 cache while it meets every kernel-wide strip of the
// packed B (kColumnBlock x kDepthBlock, in the level-3 cache); one strip of B
// (kDepthBlock x the kernel's width) stays in the level-1 cache.
constexpr Index kDepthBlock = 256;
constexpr Index kRowBlock = 192;  // a multiple of every kernel's height
constexpr Index kColumnBlock = 3072;  // a multiple of every kernel's width

// A's rows from `row`, depth from `at`, in strips of `Height` rows: for each
// depth the strip's `Height` values, rows beyond A as 0.
template <Index Height>
void PackRows(const StridedMatrix& a, Index row, Index rows, Index at, Index depth, double* to) {
  for (Index strip = 0; strip < rows; strip += Height) {
    const Index filled = std::min(Height, rows - strip);
    for (Index k = 0; k < depth; ++k) {
      const double* from = a.Data + (row + strip) * a.RowStep + (at + k) * a.ColumnStep;
      if (filled == Height && a.RowStep == 1) {
        for (Index r = 0; r < Height; ++r) to[r] = from[r];
      } else {
        for (Index r = 0; r < filled; ++r) to[r] = from[r * a.RowStep];
        for (Index r = filled; r < Height; ++r) to[r] = 0.0;
      }
      to += Height;
    }
  }
}

// B's columns from `column`, depth from `at`, in strips of `Width` columns:
// for each depth the strip's `Width` values, columns beyond B as 0.
template <Index Width>
void PackColumns(const StridedMatrix& b, Index column, Index columns, Index at, Index depth, double* to) {
  for (Index strip = 0; strip < columns; strip += Width) {
    const Index filled = std::min(Width, columns - strip);
    for (Index k = 0; k < depth; ++k) {
      const double* from = b.Data + (at + k) * b.RowStep + (column + strip) * b.ColumnStep;
      if (filled == Width && b.ColumnStep == 1) {
        for (Index s = 0; s < Width; ++s) to[s] = from[s];
      } else {
        for (Index s = 0; s < filled; ++s) to[s] = from[s * b.ColumnStep];
        for (Index s = filled; s < Width; ++s) to[s] = 0.0;
      }
      to += Width;
    }
  }
}

// Subtracts the tile held in `tile` (height x width, column-major) from the
// rows x columns corner of C that lies within the matrix.
void SubtractTile(const double* tile, Index height, double* c, Index stride, Index rows, Index columns) {
  for (Index j = 0; j < columns; ++j) {
    for (Index i = 0; i < rows; ++i) c[i + j * stride] -= tile[i + j * height];
  }
}

#if defined(__x86_64__)

// C -= packed A packed B over one block: 16 x 8 tiles, two vectors of eight
// rows against eight broadcast columns, each tile's 128 sums in registers.
constexpr Index kAvx512Height = 16, kAvx512Width = 8;
__attribute__((target("avx512f"))) void Avx512Block(const double* packed_a, const double* packed_b, Index rows, Index columns,
                                                    Index depth, double* c, Index stride) {
  for (Index jr = 0; jr < columns; jr += kAvx512Width) {
    for (Index ir = 0; ir < rows; ir += kAvx512Height) {
      const double* a = packed_a + ir * depth;
      const double* b = packed_b + jr * depth;
      __m512d upper[kAvx512Width], lower[kAvx512Width];
#pragma GCC unroll 8
      for (Index j = 0; j < kAvx512Width; ++j) upper[j] = lower[j] = _mm512_setzero_pd();
      for (Index k = 0; k < depth; ++k) {
        const __m512d a0 = _mm512_loadu_pd(a), a1 = _mm512_loadu_pd(a + 8);
#pragma GCC unroll 8
        for (Index j = 0; j < kAvx512Width; ++j) {
          const __m512d bj = _mm512_set1_pd(b[j]);
          upper[j] = _mm512_fmadd_pd(a0, bj, upper[j]);
          lower[j] = _mm512_fmadd_pd(a1, bj, lower[j]);
        }
        a += kAvx512Height;
        b += kAvx512Width;
      }
      double* to = c + ir + jr * stride;
      const Index m = std::min(kAvx512Height, rows - ir), n = std::min(kAvx512Width, columns - jr);
      if (m == kAvx512Height && n == kAvx512Width) {
#pragma GCC unroll 8
        for (Index j = 0; j < kAvx512Width; ++j) {
          _mm512_storeu_pd(to + j * stride, _mm512_sub_pd(_mm512_loadu_pd(to + j * stride), upper[j]));
          _mm512_storeu_pd(to + j * stride + 8, _mm512_sub_pd(_mm512_loadu_pd(to + j * stride + 8), lower[j]));
        }
      } else {
        alignas(64) double tile[kAvx512Height * kAvx512Width];
#pragma GCC unroll 8
        for (Index j = 0; j < kAvx512Width; ++j) {
          _mm512_storeu_pd(tile + j * kAvx512Height, upper[j]);
          _mm512_storeu_pd(tile + j * kAvx512Height + 8, lower[j]);
        }
        SubtractTile(tile, kAvx512Height, to, stride, m, n);
      }
    }
  }
}

// The same with 8 x 6 tiles of four-wide vectors.
constexpr Index kAvx2Height = 8, kAvx2Width = 6;
__attribute__((target("avx2,fma"))) void Avx2Block(const double* packed_a, const double* packed_b, Index rows, Index columns,
                                                   Index depth, double* c, Index stride) {
  for (Index jr = 0; jr < columns; jr += kAvx2Width) {
    for (Index ir = 0; ir < rows; ir += kAvx2Height) {
      const double* a = packed_a + ir * depth;
      const double* b = packed_b + jr * depth;
      __m256d upper[kAvx2Width], lower[kAvx2Width];
#pragma GCC unroll 6
      for (Index j = 0; j < kAvx2Width; ++j) upper[j] = lower[j] = _mm256_setzero_pd();
      for (Index k = 0; k < depth; ++k) {
        const __m256d a0 = _mm256_loadu_pd(a), a1 = _mm256_loadu_pd(a + 4);
#pragma GCC unroll 6
        for (Index j = 0; j < kAvx2Width; ++j) {
          const __m256d bj = _mm256_broadcast_sd(b + j);
          upper[j] = _mm256_fmadd_pd(a0, bj, upper[j]);
          lower[j] = _mm256_fmadd_pd(a1, bj, lower[j]);
        }
        a += kAvx2Height;
        b += kAvx2Width;
      }
      double* to = c + ir + jr * stride;
      const Index m = std::min(kAvx2Height, rows - ir), n = std::min(kAvx2Width, columns - jr);
      if (m == kAvx2Height && n == kAvx2Width) {
#pragma GCC unroll 6
        for (Index j = 0; j < kAvx2Width; ++j) {
          _mm256_storeu_pd(to + j * stride, _mm256_sub_pd(_mm256_loadu_pd(to + j * stride), upper[j]));
          _mm256_storeu_pd(to + j * stride + 4, _mm256_sub_pd(_mm256_loadu_pd(to + j * stride + 4), lower[j]));
        }
      } else {
        alignas(32) double tile[kAvx2Height * kAvx2Width];
#pragma GCC unroll 6
        for (Index j = 0; j < kAvx2Width; ++j) {
          _mm256_storeu_pd(tile + j * kAvx2Height, upper[j]);
          _mm256_storeu_pd(tile + j * kAvx2Height + 4, lower[j]);
        }
        SubtractTile(tile, kAvx2Height, to, stride, m, n);
      }
    }
  }
}

// C -= A B in blocks that fit the caches, packed for `block` into the
// calling thread's buffers.
template <Index Height, Index Width, typename Block>
void Blocked(Block block, double* c, Index stride, Index rows, Index columns, Index depth, const StridedMatrix& a,
             const StridedMatrix& b, ProductBuffers& buffers) {
  std::vector<double>& packed_a = buffers.PackedA;
  std::vector<double>& packed_b = buffers.PackedB;
  for (Index jc = 0; jc < columns; jc += kColumnBlock) {
    const Index nc = std::min(kColumnBlock, columns - jc);
    for (Index pc = 0; pc < depth; pc += kDepthBlock) {
      const Index kc = std::min(kDepthBlock, depth - pc);
      packed_b.resize(static_cast<std::size_t>((nc + Width - 1) / Width * Width * kc));
      PackColumns<Width>(b, jc, nc, pc, kc, packed_b.data());
      for (Index ic = 0; ic < rows; ic += kRowBlock) {
        const Index mc = std::min(kRowBlock, rows - ic);
        packed_a.resize(static_cast<std::size_t>((mc + Height - 1) / Height * Height * kc));
        PackRows<Height>(a, ic, mc, pc, kc, packed_a.data());
        block(packed_a.data(), packed_b.data(), mc, nc, kc, c + ic + jc * stride, stride);
      }
    }
  }
}

#endif

void PortableProduct(double* c, Index stride, Index rows, Index columns, Index depth, StridedMatrix a, StridedMatrix b) {
  using Strides = Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>;
  const Eigen::Map<const Eigen::MatrixXd, 0, Strides> am(a.Data, rows, depth, Strides(a.ColumnStep, a.RowStep));
  const Eigen::Map<const Eigen::MatrixXd, 0, Strides> bm(b.Data, depth, columns, Strides(b.ColumnStep, b.RowStep));
  Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>> cm(c, rows, columns, Eigen::OuterStride<>(stride));
  cm.noalias() -= am * bm;
}

}  // namespace

bool ProductKernelAvailable(ProductKernel kernel) {
  switch (kernel) {
    case ProductKernel::Portable:
      return true;
#if defined(__x86_64__)
    case ProductKernel::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case ProductKernel::Avx512:
      return __builtin_cpu_supports("avx512f");
#else
    default:
      return false;
#endif
  }
  return false;
}

ProductKernel BestProductKernel() {
  for (const ProductKernel kernel : {ProductKernel::Avx512, ProductKernel::Avx2}) {
    if (ProductKernelAvailable(kernel)) return kernel;
  }
  return ProductKernel::Portable;
}

void SubtractProduct(ProductKernel kernel, double* c, Index stride, Index rows, Index columns, Index depth, StridedMatrix a,
                     StridedMatrix b) {
  ProductBuffers buffers;
  SubtractProduct(kernel, c, stride, rows, columns, depth, a, b, buffers);
}

void SubtractProduct(ProductKernel kernel, double* c, Index stride, Index rows, Index columns, Index depth, StridedMatrix a,
                     StridedMatrix b, ProductBuffers& buffers) {
  if (rows <= 0 || columns <= 0 || depth <= 0) return;
#if defined(__x86_64__)
  if (kernel == ProductKernel::Portable || !ProductKernelAvailable(kernel)) {
    PortableProduct(c, stride, rows, columns, depth, a, b);
    return;
  }
  if (kernel == ProductKernel::Avx512) {
    Blocked<kAvx512Height, kAvx512Width>(Avx512Block, c, stride, rows, columns, depth, a, b, buffers);
  } else {
    Blocked<kAvx2Height, kAvx2Width>(Avx2Block, c, stride, rows, columns, depth, a, b, buffers);
  }
#else
  (void)kernel;
  (void)buffers;
  PortableProduct(c, stride, rows, columns, depth, a, b);
#endif
}

}  // namespace kardelo::detail
