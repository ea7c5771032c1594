#pragma once
// The matrix product update C -= A B behind the blocked factorisations of
// the kriging solvers, on the widest vector unit of the processor.
//
// The library is built for any x86-64, so the compiler's own vectorisation
// (and Eigen's) stops at SSE2; the AVX2 and AVX-512 kernels here are marked
// for their instruction set and chosen at run time, as the pair kernels
// are. Their sums run in another order than Eigen's (fused multiply-adds,
// in blocks), so results agree with it to rounding, not bit for bit.

#include <cstddef>
#include <vector>

namespace kardelo::detail {

enum class ProductKernel { Portable, Avx2, Avx512 };

// The widest kernel this processor runs (Portable: Eigen's own product).
ProductKernel BestProductKernel();
bool ProductKernelAvailable(ProductKernel kernel);

// A read-only matrix of doubles: element (i, j) at Data[i * RowStep + j * ColumnStep].
struct StridedMatrix {
  const double* Data;
  std::ptrdiff_t RowStep;
  std::ptrdiff_t ColumnStep;
};

// The packed copies of blocks of A and B that a product works in, kept by
// one thread from one product to the next. (A thread_local would keep them
// too, but registering its destructor at a thread's first use ends the
// process when memory has run out, where growing a buffer throws
// std::bad_alloc, which the callers report.)
struct ProductBuffers {
  std::vector<double> PackedA, PackedB;
};

// C -= A B for the column-major C (rows x columns, columns `stride` apart),
// A (rows x depth) and B (depth x columns). C must not overlap A or B.
// `buffers` belongs to the calling thread for the call.
void SubtractProduct(ProductKernel kernel, double* c, std::ptrdiff_t stride, std::ptrdiff_t rows, std::ptrdiff_t columns,
                     std::ptrdiff_t depth, StridedMatrix a, StridedMatrix b, ProductBuffers& buffers);
// The same with buffers of its own, for a single product.
void SubtractProduct(ProductKernel kernel, double* c, std::ptrdiff_t stride, std::ptrdiff_t rows, std::ptrdiff_t columns,
                     std::ptrdiff_t depth, StridedMatrix a, StridedMatrix b);

}  // namespace kardelo::detail
