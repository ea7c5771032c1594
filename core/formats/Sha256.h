#pragma once
// SHA-256 (FIPS 180-4), the checksum a project keeps of its data file.
// Written out here (a few dozen lines, checked against the standard's test
// vectors and sha256sum) rather than linked from a crypto library: the core
// needs one digest of local files, not a cryptographic toolkit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Outcome.h"

namespace kardelo {

// A digest computed piece by piece: Add the bytes in order, then Finish.
class Sha256 {
 public:
  Sha256();
  void Add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;  // bytes added
};

// 64 lowercase hex digits.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);

// The digest of `bytes`, as HexDigest.
std::string Sha256Hex(std::string_view bytes);

// What a file is, for the check that it has not changed: its size in bytes
// and its SHA-256.
struct FileStamp {
  std::uint64_t Size = 0;
  std::string Sha256;  // HexDigest
  bool operator==(const FileStamp&) const = default;
};

// Reads the regular file at `path` once and stamps it. Refuses (without
// opening it) anything but a regular file, so that a FIFO or a device never
// blocks or streams forever; fails, naming the file, when it cannot be read.
Outcome<FileStamp> StampFile(const std::string& path);

}  // namespace kardelo
