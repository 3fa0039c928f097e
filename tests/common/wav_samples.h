// Reading back the WAV files the runtime writes (44-byte header, 16-bit
// stereo at 22,050 Hz): the left channel, its sign changes and its peaks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The left channel of a WAV file's bytes (std::string or std::vector<uint8_t>).
template <class Bytes>
std::vector<int16_t> WavLeftSamples(const Bytes& wav) {
  std::vector<int16_t> left;
  for (size_t at = 44; at + 4 <= wav.size(); at += 4)
    left.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8));
  return left;
}

inline size_t WavFrame(double seconds) { return static_cast<size_t>(seconds * 22050); }

// Sign changes between two times: a square or sine of f Hz has 2f a second.
inline int ZeroCrossings(const std::vector<int16_t>& left, double from, double to) {
  int crossings = 0;
  for (size_t n = WavFrame(from) + 1; n < WavFrame(to); n++) crossings += (left[n - 1] < 0) != (left[n] < 0);
  return crossings;
}

inline int Loudest(const std::vector<int16_t>& left, double from, double to) {
  int loudest = 0;
  for (size_t n = WavFrame(from); n < WavFrame(to); n++) loudest = std::max(loudest, std::abs(int(left[n])));
  return loudest;
}
