// Small rasters with hand-checked values, shared by the sitepick tests.
#ifndef TESTS_SITEPICK_FIXTURES_H
#define TESTS_SITEPICK_FIXTURES_H

#include <cmath>
#include <string>
#include <vector>

#include "testsupport.h"

namespace sitepick_fixtures {

// A 4 x 3 grid with origin (130, 35), 0.5 degrees per pixel eastward and
// 0.25 per line southward: pixel p of line l lies at (130 + 0.5 p, 35 - 0.25 l).
constexpr int W = 4;
constexpr int H = 3;

// First component 2^(4l + p): every pixel differs and sums stay exact.
inline float first_of(int p, int l) {
    return std::ldexp(1.0f, 4 * l + p);
}
// Second component 1000 + p + 10 l: a plane, so bilinear results are easy by hand.
inline float second_of(int p, int l) {
    return 1000.0f + p + 10.0f * l;
}

inline testsupport::TiffSpec grid_spec(int components, int planar) {
    testsupport::TiffSpec spec;
    spec.width = W;
    spec.height = H;
    spec.tiepoint = {0, 0, 0, 130.0, 35.0, 0};
    spec.scale = {0.5, 0.25, 0};
    spec.samples_per_pixel = static_cast<uint16_t>(components);
    if (components == 2) spec.extra_samples = {0};
    spec.planar = static_cast<uint16_t>(planar);
    return spec;
}

// One band (FLT).
inline std::vector<float> flt_samples() {
    std::vector<float> s;
    for (int l = 0; l < H; ++l)
        for (int p = 0; p < W; ++p) s.push_back(first_of(p, l));
    return s;
}

// Pairs pixel by pixel (FCX, planar 1); the same bytes are a raw FCX image.
inline std::vector<float> fcx_samples() {
    std::vector<float> s;
    for (int l = 0; l < H; ++l)
        for (int p = 0; p < W; ++p) {
            s.push_back(first_of(p, l));
            s.push_back(second_of(p, l));
        }
    return s;
}

// Two planes (RMG in the file: plane 0 then plane 1).
inline std::vector<float> rmg_planes() {
    std::vector<float> s;
    for (int l = 0; l < H; ++l)
        for (int p = 0; p < W; ++p) s.push_back(first_of(p, l));
    for (int l = 0; l < H; ++l)
        for (int p = 0; p < W; ++p) s.push_back(second_of(p, l));
    return s;
}

// A raw RMG image: each line is band 1's line then band 2's.
inline std::vector<float> rmg_raw_lines() {
    std::vector<float> s;
    for (int l = 0; l < H; ++l) {
        for (int p = 0; p < W; ++p) s.push_back(first_of(p, l));
        for (int p = 0; p < W; ++p) s.push_back(second_of(p, l));
    }
    return s;
}

}  // namespace sitepick_fixtures

#endif
