// libFuzzer target: LeadingNumber on any bytes. It must never fail, and it
// must never give NaN, infinity or negative zero.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/reading/TextNumbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kardelo::NumberReading reading = kardelo::ReadLeadingNumber(text);
  if (!std::isfinite(reading.Value) || std::signbit(reading.Value) != (reading.Value < 0)) std::abort();
  if (reading.OutOfRange && reading.Value != 0) std::abort();
  if (kardelo::LeadingNumber(text) != reading.Value) std::abort();
  return 0;
}
