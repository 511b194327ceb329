#pragma once

#include <span>
#include <vector>

// The tail figures of a load L = a + X_1 + ... + X_n, X_i = exp(Mu_i + S_i Z_i)
// independent, against a capacity, from the distribution of the sum worked
// out by numerical convolution on an even grid.
//
// Each X_i is put on the grid as the masses of its cells (the cell around a
// grid point takes the probability of the values nearest to it), the masses
// are convolved one surgery at a time, and the sum's density is read as the
// line through its grid points. Everything below the top of the grid (the
// capacity or, when higher, mean + 3 sd, above the sum's 90% point) is then
// known up to the grid's spacing h: the figures are worked out at h and at 2h,
// and since their errors fall as h^2 the two give the extrapolated figure
// (4 F_h - F_2h) / 3 and an error bound |F_h - F_2h|, several times the
// error of F_h and so far above that of the extrapolation.
//
// The spacing is at most a 24th of the sum's sd and a 6th of the width of the
// widest surgery's peak (its mode times its spread); a surgery whose own sd is
// below 2h is put on the grid as its mean, split between the two nearest grid
// points so that the mean stays exact, and the difference of its variance from
// the split's is added to the error bound through the density's slope.
struct TLogNormalPart {
  double Mu, S; // S > 0
};

struct TConvolvedFigures {
  double POvertime = 0, ExpectedOvertime = 0, ExpectedIdleTime = 0, P10 = 0, P90 = 0;
};

struct TConvolvedScratch {
  std::vector<double> Sum, Next, Kernel;
};

// Whether the grid can hold the sum: every S at most kMaxConvolvedSpread and
// at most kMaxConvolvedPoints grid points. Fills value and error (absolute
// bounds, one per figure) when it can. REQUIRES: parts.size() >= 1, finite
// fixed, capacity, Mu and S.
constexpr double kMaxConvolvedSpread = 1.0;
constexpr size_t kMaxConvolvedPoints = 1 << 14;
bool ConvolvedTail(double fixed, std::span<const TLogNormalPart> parts, double capacity, TConvolvedFigures &value,
                   TConvolvedFigures &error, TConvolvedScratch &scratch);
