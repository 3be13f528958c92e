// The reference curves of the averaged copper TDR, one value per echo sample
// 0-250 (a sample is about 0.8 m of cable): each sample's distance in
// metres, and the echo of a short, an open and the two impedance
// mismatches at that distance. Calibrated points are given; the samples
// between them are interpolated linearly and rounded (distances to a
// tenth of a metre, amplitudes to whole numbers).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

constexpr size_t DIAX_CUMBRO_TDR_SAMPLES = 251;
using DiaxCumbroTdrTable = std::array<double, DIAX_CUMBRO_TDR_SAMPLES>;

namespace diax_cumbro_tdr {

struct Point {
  size_t Sample;
  double Value;
};

constexpr double Rounded(double value, double scale) {
  const double scaled = value * scale;
  const long long whole = static_cast<long long>(scaled + (scaled < 0 ? -0.5 : 0.5));
  return static_cast<double>(whole) / scale;
}

// The curve through the points (the first at sample 0, the last at 250, in
// increasing order), rounded to 1/scale.
constexpr DiaxCumbroTdrTable Curve(std::initializer_list<Point> points, double scale) {
  DiaxCumbroTdrTable table{};
  const Point* from = points.begin();
  for (const Point* to = from + 1; to != points.end(); from = to, ++to)
    for (size_t s = from->Sample; s <= to->Sample; ++s) {
      const double part =
          static_cast<double>(s - from->Sample) / static_cast<double>(to->Sample - from->Sample);
      table[s] = Rounded(from->Value + (to->Value - from->Value) * part, scale);
    }
  return table;
}

constexpr double kTenths = 10.0;
constexpr double kWhole = 1.0;

}  // namespace diax_cumbro_tdr

constexpr DiaxCumbroTdrTable DIAX_CUMBRO_TDR_LENGTH_TABLE =
    diax_cumbro_tdr::Curve({{0, 0.0},
                            {1, 0.0},
                            {2, 0.1},
                            {3, 0.9},
                            {4, 1.7},
                            {5, 2.5},
                            {10, 6.6},
                            {50, 39.2},
                            {100, 79.9},
                            {150, 120.6},
                            {200, 161.3},
                            {249, 201.2},
                            {250, 202.1}},
                           diax_cumbro_tdr::kTenths);
constexpr DiaxCumbroTdrTable DIAX_CUMBRO_TDR_SHORT_TABLE =
    diax_cumbro_tdr::Curve({{0, -147.0},
                            {50, -147.0},
                            {75, -133.0},
                            {100, -103.0},
                            {125, -76.0},
                            {150, -56.0},
                            {200, -32.0},
                            {250, -11.0}},
                           diax_cumbro_tdr::kWhole);
constexpr DiaxCumbroTdrTable DIAX_CUMBRO_TDR_OPEN_TABLE =
    diax_cumbro_tdr::Curve({{0, 92.0},
                            {5, 93.0},
                            {25, 94.0},
                            {50, 93.0},
                            {100, 92.0},
                            {125, 77.0},
                            {150, 57.0},
                            {200, 34.0},
                            {250, 19.0}},
                           diax_cumbro_tdr::kWhole);
constexpr DiaxCumbroTdrTable DIAX_CUMBRO_TDR_NEGMISMATCH_TABLE = diax_cumbro_tdr::Curve(
    {{0, -39.0}, {10, -35.0}, {50, -17.0}, {100, -6.0}, {250, -6.0}}, diax_cumbro_tdr::kWhole);
constexpr DiaxCumbroTdrTable DIAX_CUMBRO_TDR_MISMATCH_POS_TABLE =
    diax_cumbro_tdr::Curve({{0, 66.0}, {5, 61.0}, {10, 50.0}, {50, 19.0}, {100, 9.0}, {250, 2.0}},
                           diax_cumbro_tdr::kWhole);
