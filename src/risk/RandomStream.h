#pragma once

#include <array>
#include <cmath>
#include <cstdint>

// The random numbers of the Monte Carlo risk figures: xoshiro256** 1.0
// (Blackman and Vigna, 2018) seeded through SplitMix64 (Steele, Lea and
// Flood, 2014), the seeding its authors recommend, and standard normal
// deviates by the ziggurat method of Marsaglia and Tsang (2000) with 256
// layers. Both generators are small enough to own, so the figures do not
// depend on which library version a machine has.

// SplitMix64's output function: a bijective 64-bit mixer.
constexpr uint64_t Mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

class TSplitMix64 {
public:
  explicit constexpr TSplitMix64(uint64_t seed) : State(seed) {}
  constexpr uint64_t Next() {
    State += 0x9E3779B97F4A7C15u;
    return Mix64(State);
  }

private:
  uint64_t State;
};

class TXoshiro256StarStar {
public:
  // The state from four SplitMix64 outputs of seed (never all zero).
  explicit constexpr TXoshiro256StarStar(uint64_t seed) {
    TSplitMix64 seeder(seed);
    for (uint64_t &word : State)
      word = seeder.Next();
  }
  // REQUIRES: some word of state is not zero.
  static constexpr TXoshiro256StarStar FromState(const std::array<uint64_t, 4> &state) {
    TXoshiro256StarStar generator(0);
    generator.State = state;
    return generator;
  }

  constexpr uint64_t Next() {
    const uint64_t result = Rotl(State[1] * 5, 7) * 9;
    const uint64_t t = State[1] << 17;
    State[2] ^= State[0];
    State[3] ^= State[1];
    State[1] ^= State[2];
    State[0] ^= State[3];
    State[2] ^= t;
    State[3] = Rotl(State[3], 45);
    return result;
  }
  // Uniform on (0, 1], 53 bits: safe to take the logarithm of.
  double NextOpenUnit() { return static_cast<double>((Next() >> 11) + 1) * 0x1p-53; }

private:
  static constexpr uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<uint64_t, 4> State{};
};

// The ziggurat's tables, built once from the normal density's definition.
struct TZiggurat {
  static constexpr int kLayers = 256;
  // Layer 0 is the base strip (the rectangle under the density up to R and
  // the tail beyond); layer i > 0 spans x in [0, X[i]] and density values
  // [F[i], F[i+1]]. Every layer has the area V. X[1] = R, X[256] = 0, F = exp(-x*x/2).
  double R = 0, V = 0;
  std::array<double, kLayers + 1> X{}, F{};
  // A draw j (a signed 53-bit integer) in layer i gives x = j * Scale[i]; it
  // lies under the density at once when |j| < Inner[i].
  std::array<double, kLayers> Scale{};
  std::array<uint64_t, kLayers> Inner{};
};

const TZiggurat &ZigguratTables();

// Standard normal deviates: one xoshiro output per deviate in all but about
// 1% of the draws (bits 0-7 choose the layer, bits 11-63 the signed abscissa).
class TNormalSampler {
public:
  TNormalSampler() : Tables(ZigguratTables()) {}

  double Next(TXoshiro256StarStar &random) const {
    for (;;) {
      const uint64_t bits = random.Next();
      const unsigned layer = static_cast<unsigned>(bits & 0xFF);
      const int64_t j = static_cast<int64_t>(bits) >> 11; // in [-2^52, 2^52)
      const uint64_t magnitude = j < 0 ? uint64_t(0) - static_cast<uint64_t>(j) : static_cast<uint64_t>(j);
      const double x = static_cast<double>(j) * Tables.Scale[layer];
      if (magnitude < Tables.Inner[layer])
        return x;
      if (layer == 0)
        return Tail(random, j < 0);
      if (Wedge(random, layer, x))
        return x;
    }
  }

private:
  // Marsaglia's (1964) method for the tail beyond R. Inline, like the rest,
  // so that a caller's generator can live in registers.
  double Tail(TXoshiro256StarStar &random, bool negative) const {
    const double r = Tables.R;
    for (;;) {
      const double x = -std::log(random.NextOpenUnit()) / r;
      const double y = -std::log(random.NextOpenUnit());
      if (2 * y >= x * x)
        return negative ? -(r + x) : r + x;
    }
  }
  bool Wedge(TXoshiro256StarStar &random, unsigned layer, double x) const {
    const double low = Tables.F[layer], high = Tables.F[layer + 1];
    const double y = low + (1 - random.NextOpenUnit()) * (high - low);
    return y < std::exp(-0.5 * x * x);
  }
  const TZiggurat &Tables;
};
