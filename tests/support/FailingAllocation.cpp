#include "tests/support/FailingAllocation.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The allocator the replacements pass the other requests to: the C
// library's own, or AddressSanitizer's when it keeps the heap.
#if defined(__SANITIZE_ADDRESS__)
#define KARDELO_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARDELO_ASAN_HEAP 1
#endif
#endif

extern "C" {
#if defined(KARDELO_ASAN_HEAP)
void* __interceptor_malloc(std::size_t size);
void* __interceptor_aligned_alloc(std::size_t alignment, std::size_t size);
#else
void* __libc_malloc(std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
#endif
}

namespace {

void* NextMalloc(std::size_t size) {
#if defined(KARDELO_ASAN_HEAP)
  return __interceptor_malloc(size);
#else
  return __libc_malloc(size);
#endif
}

void* NextAlignedAlloc(std::size_t alignment, std::size_t size) {
#if defined(KARDELO_ASAN_HEAP)
  return __interceptor_aligned_alloc(alignment, size);
#else
  return __libc_memalign(alignment, size);
#endif
}

// The state, read by every request, the first ones too: those the
// sanitizer makes while it starts, before its own checks of memory work.
// Hence the builtins (no library call) and no checks in what reads it.
// 0 in nth: no request fails.
std::size_t nth = 0, least = 0, seen = 0;
bool failed = false;

#define KARDELO_UNCHECKED __attribute__((no_sanitize("address", "undefined")))

KARDELO_UNCHECKED bool FailsNow(std::size_t size) {
  const std::size_t wanted = __atomic_load_n(&nth, __ATOMIC_SEQ_CST);
  if (wanted == 0 || size < __atomic_load_n(&least, __ATOMIC_SEQ_CST)) return false;
  if (__atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST) != wanted) return false;
  __atomic_store_n(&failed, true, __ATOMIC_SEQ_CST);
  return true;
}

void Set(std::size_t& field, std::size_t value) { __atomic_store_n(&field, value, __ATOMIC_SEQ_CST); }

// A program started with KARDELO_FAIL_ALLOCATION=nth:bytes (this file
// loaded by LD_PRELOAD) fails that request from its start.
__attribute__((constructor)) void ArmFromEnvironment() {
  const char* setting = std::getenv("KARDELO_FAIL_ALLOCATION");
  if (!setting) return;
  char* end = nullptr;
  const unsigned long long wanted = std::strtoull(setting, &end, 10);
  if (end == setting || *end != ':') return;
  const unsigned long long bytes = std::strtoull(end + 1, nullptr, 10);
  Set(least, static_cast<std::size_t>(bytes));
  Set(nth, static_cast<std::size_t>(wanted));
}

void* NewOrNull(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* NewOrThrow(std::size_t size) {
  if (void* p = NewOrNull(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

extern "C" KARDELO_UNCHECKED void* malloc(std::size_t size) noexcept {
  if (FailsNow(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return NextMalloc(size);
}

extern "C" KARDELO_UNCHECKED void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  if (FailsNow(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return NextAlignedAlloc(alignment, size);
}

// The plain forms of new and delete, on malloc and free, so that the
// containers' requests are counted too.
void* operator new(std::size_t size) { return NewOrThrow(size); }
void* operator new[](std::size_t size) { return NewOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewOrNull(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kardelo::testing {

FailingAllocation::FailingAllocation(std::size_t n, std::size_t bytes) {
  __atomic_store_n(&failed, false, __ATOMIC_SEQ_CST);
  Set(seen, 0);
  Set(least, bytes);
  Set(nth, n);
}

FailingAllocation::~FailingAllocation() { End(); }

void FailingAllocation::End() { Set(nth, 0); }

bool FailingAllocation::Failed() const { return __atomic_load_n(&failed, __ATOMIC_SEQ_CST); }

}  // namespace kardelo::testing
