// What the benchmarks that move whole files share: files of random bytes (nothing for a
// compressor or a deduplicating file system to win on) and the stopwatch.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline void write_random(const std::string& path, long size, std::mt19937_64& rng) {
  std::vector<uint64_t> words(static_cast<size_t>(size + 7) / 8);
  for (auto& w : words) w = rng();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), size);
}
