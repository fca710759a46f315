// Tests of the sample addressing and of the surface removal against a direct
// per-pixel evaluation of the model formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "surface.h"
#include "testsupport.h"

using testsupport::float_bits;

namespace {

GridRecord make_grid(int type, int w, int h, double west, double north, double ew, double ns) {
    GridRecord g = DefaultGridRecord();
    g.ImageType = type;
    g.NumPixels = w;
    g.NumLines = h;
    g.WestLon = west;
    g.NorthLat = north;
    g.GridSpacingEW = ew;
    g.GridSpacingNS = ns;
    return g;
}

// The model value exactly as the formulas read: every product in its bracket,
// pow for the cubes and fourth powers, the groups summed in their order.
double direct_model(int count, const double* a, double x, double y) {
    double P = ((x * a[1]) + a[0]) + (y * a[2]);
    double T = 0.0;
    if (count == 4) {
        double R = (x * a[3]) * y;
        T = 0.0 + R;
    } else if (count == 6) {
        double R = (x * a[3]) * y;
        double Q = ((x * a[4]) * x) + ((y * a[5]) * y);
        T = (0.0 + Q) + R;
    } else if (count == 10) {
        double R = (x * a[3]) * y;
        double Q = ((x * a[4]) * x) + ((y * a[5]) * y);
        double K = ((pow(x, 3) * a[8]) + ((((x * a[6]) * x) * y) + (((x * a[7]) * y) * y))) +
                   (pow(y, 3) * a[9]);
        T = ((0.0 + K) + Q) + R;
    } else if (count == 15) {
        double R = (x * a[3]) * y;
        double Q = ((x * a[4]) * x) + ((y * a[5]) * y);
        double K = ((pow(x, 3) * a[8]) + ((((x * a[6]) * x) * y) + (((x * a[7]) * y) * y))) +
                   (pow(y, 3) * a[9]);
        double V = (((((pow(x, 3) * a[11]) * y) + ((((x * a[10]) * x) * y) * y)) +
                     (pow(y, 3) * (x * a[12]))) +
                    (pow(x, 4) * a[13])) +
                   (pow(y, 4) * a[14]);
        T = ((V + K) + Q) + R;
    }
    return P + T;
}

// Direct per-pixel removal: the walk, the skip rule and the application by type.
int direct_remove(const GridRecord& g, std::vector<float>& s, std::vector<float>& mdl, int count,
                  const double* a, int make_model) {
    const int w = g.NumPixels;
    for (int i = 0; i < g.NumLines; i++) {
        double y = g.NorthLat - (static_cast<double>(i) * g.GridSpacingNS);
        for (int j = 0; j < w; j++) {
            int i0, i1;
            if (g.ImageType == IMAGE_FLT) {
                i0 = i * w + j;
                i1 = -1;
            } else if (g.ImageType == IMAGE_RMG) {
                i0 = i * 2 * w + j;
                i1 = i0 + w;
            } else {
                i0 = i * 2 * w + 2 * j;
                i1 = i0 + 1;
            }
            double x = (static_cast<double>(j) * g.GridSpacingEW) + g.WestLon;
            if (s[i0] == 0.0f) continue;
            double m = direct_model(count, a, x, y);
            if (m < -9999.0) return -1;
            if (g.ImageType == IMAGE_FLT) {
                s[i0] = s[i0] - static_cast<float>(m);
                if (make_model == 1) mdl[i0] = static_cast<float>(m);
            } else if (g.ImageType == IMAGE_RMG) {
                s[i1] = s[i1] - static_cast<float>(m);
                if (make_model == 1) {
                    mdl[i0] = s[i0];
                    mdl[i1] = static_cast<float>(m);
                }
            } else {
                double re = s[i0], im = s[i1];
                double phi = atan2(im, re) - m;
                double amp = sqrt(pow(re, 2) + pow(im, 2));
                s[i0] = static_cast<float>(cos(phi) * amp);
                s[i1] = static_cast<float>(sin(phi) * amp);
                if (make_model == 1) {
                    mdl[i0] = static_cast<float>(cos(m) * amp);
                    mdl[i1] = static_cast<float>(sin(m) * amp);
                }
            }
        }
    }
    return 0;
}

void expect_same_bits(const std::vector<float>& got, const std::vector<float>& want,
                      const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    int reported = 0;
    for (size_t k = 0; k < got.size(); k++) {
        if (float_bits(got[k]) != float_bits(want[k]) && reported++ < 5)
            ADD_FAILURE() << what << ": sample " << k << " is " << got[k] << ", expected "
                          << want[k];
    }
}

// Small deterministic generator, so the fixtures are the same on every run.
struct Lcg {
    uint64_t state;
    double next()  // in [-1, 1)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }
};

}  // namespace

TEST(ImageLayout, TriplesByType) {
    struct Row {
        int type;
        ImageLayout want;
    };
    const Row rows[] = {
        {IMAGE_FLT, {3, 1, -1}}, {IMAGE_RMG, {6, 1, 3}},  {IMAGE_FCX, {6, 2, 1}},
        {IMAGE_SCX, {6, 2, 1}},  {IMAGE_UCH, {3, 1, -1}}, {IMAGE_SHT, {3, 1, -1}},
        {IMAGE_USH, {3, 1, -1}},
    };
    for (const Row& r : rows) {
        ImageLayout l = image_layout(make_grid(r.type, 3, 4, 0, 0, 1, 1));
        EXPECT_EQ(l.line_stride, r.want.line_stride) << r.type;
        EXPECT_EQ(l.pixel_step, r.want.pixel_step) << r.type;
        EXPECT_EQ(l.second_offset, r.want.second_offset) << r.type;
    }
    for (int bad : {-1, 7, 100}) {
        testing::internal::CaptureStderr();
        ImageLayout l = image_layout(make_grid(bad, 3, 4, 0, 0, 1, 1));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::to_string(bad) + " : this image type is NOT available.\n");
        EXPECT_EQ(l.line_stride, -1);
        EXPECT_EQ(l.pixel_step, -1);
        EXPECT_EQ(l.second_offset, -1);
    }
}

TEST(ElementIndex, PixelOneOfLineTwoWithThreePixelsPerLine) {
    PixelIndex flt = element_index(3, 1, -1, 1, 2);
    EXPECT_EQ(flt.i0, 7);
    EXPECT_EQ(flt.i1, -1);
    PixelIndex rmg = element_index(6, 1, 3, 1, 2);
    EXPECT_EQ(rmg.i0, 13);
    EXPECT_EQ(rmg.i1, 16);
    PixelIndex fcx = element_index(6, 2, 1, 1, 2);
    EXPECT_EQ(fcx.i0, 14);
    EXPECT_EQ(fcx.i1, 15);
}

TEST(RemoveSurfaceModel, PlaneWorkedExampleFlt) {
    // x = 130.5, y = 34.5 at pixel 1 of line 2: 1 + 2*130.5 + 3*34.5 = 365.5.
    GridRecord g = make_grid(IMAGE_FLT, 3, 3, 130.0, 35.0, 0.5, 0.25);
    std::vector<float> s(9, 0.0f), mdl(9, 0.0f);
    s[7] = 400.0f;
    const double a[MODEL_COEF_MAX] = {1, 2, 3};
    ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
    EXPECT_EQ(s[7], 34.5f);
    EXPECT_EQ(mdl[7], 365.5f);
    for (int k = 0; k < 9; k++) {
        if (k == 7) continue;
        EXPECT_EQ(float_bits(s[k]), 0u) << k;
        EXPECT_EQ(float_bits(mdl[k]), 0u) << k;
    }
}

TEST(RemoveSurfaceModel, FcxPixelTurnedByHalfPi) {
    GridRecord g = make_grid(IMAGE_FCX, 1, 1, 130.0, 35.0, 0.5, 0.25);
    std::vector<float> s = {2.0f, 0.0f}, mdl = {0.0f, 0.0f};
    const double half_pi = M_PI / 2;
    const double a[MODEL_COEF_MAX] = {half_pi, 0, 0};
    ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
    EXPECT_EQ(float_bits(s[0]), float_bits(static_cast<float>(2 * cos(-half_pi))));
    EXPECT_EQ(s[1], -2.0f);
    EXPECT_NEAR(s[0], 1.2246469e-16f, 1e-22f);
    EXPECT_EQ(float_bits(mdl[0]), float_bits(static_cast<float>(2 * cos(half_pi))));
    EXPECT_EQ(mdl[1], 2.0f);
}

TEST(RemoveSurfaceModel, RmgSecondBandReducedFirstBandCopied) {
    // One line of 2 pixels: (band 1 px 0, band 1 px 1, band 2 px 0, band 2 px 1).
    GridRecord g = make_grid(IMAGE_RMG, 2, 1, 10.0, 20.0, 1.0, 1.0);
    std::vector<float> s = {5.0f, 7.0f, 100.0f, 200.0f}, mdl(4, -1.0f);
    const double a[MODEL_COEF_MAX] = {0, 1, 0};  // m = x: 10 and 11
    ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
    EXPECT_EQ(s, (std::vector<float>{5.0f, 7.0f, 90.0f, 189.0f}));
    EXPECT_EQ(mdl, (std::vector<float>{5.0f, 7.0f, 10.0f, 11.0f}));
}

TEST(RemoveSurfaceModel, ZeroFirstComponentSkippedNanApplied) {
    const double a[MODEL_COEF_MAX] = {1, 0, 0};
    {
        GridRecord g = make_grid(IMAGE_FLT, 4, 1, 0, 0, 1, 1);
        std::vector<float> s = {0.0f, -0.0f, NAN, 3.0f}, mdl(4, 9.0f);
        ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
        EXPECT_EQ(float_bits(s[0]), float_bits(0.0f));
        EXPECT_EQ(float_bits(s[1]), float_bits(-0.0f));
        EXPECT_TRUE(std::isnan(s[2]));
        EXPECT_EQ(s[3], 2.0f);
        EXPECT_EQ(mdl, (std::vector<float>{9.0f, 9.0f, 1.0f, 1.0f}));
    }
    {
        // A complex pixel with real part 0 is skipped whatever its imaginary part.
        GridRecord g = make_grid(IMAGE_FCX, 1, 1, 0, 0, 1, 1);
        std::vector<float> s = {0.0f, 5.0f}, mdl(2, 9.0f);
        ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
        EXPECT_EQ(s, (std::vector<float>{0.0f, 5.0f}));
        EXPECT_EQ(mdl, (std::vector<float>{9.0f, 9.0f}));
    }
    {
        // RMG: the second band's value does not matter, the first band's decides.
        GridRecord g = make_grid(IMAGE_RMG, 1, 1, 0, 0, 1, 1);
        std::vector<float> s = {0.0f, 5.0f}, mdl(2, 9.0f);
        ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
        EXPECT_EQ(s, (std::vector<float>{0.0f, 5.0f}));
        EXPECT_EQ(mdl, (std::vector<float>{9.0f, 9.0f}));
    }
}

TEST(RemoveSurfaceModel, ModelBelowMinus9999StopsTheWalk) {
    GridRecord g = make_grid(IMAGE_FLT, 4, 2, 0.0, 0.0, 1.0, 1.0);
    {
        // Exactly -9999.0 passes.
        const double a[MODEL_COEF_MAX] = {-9999.0, 0, 0};
        std::vector<float> s(8, 1.0f), mdl(8, 0.0f);
        EXPECT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
        EXPECT_EQ(s, std::vector<float>(8, 10000.0f));
    }
    {
        // -9999.5 at the first pixel that is not skipped: nothing changes.
        const double a[MODEL_COEF_MAX] = {-9999.5, 0, 0};
        std::vector<float> s = {0, 0, 4, 5, 6, 7, 8, 9}, mdl(8, 0.0f);
        const std::vector<float> before = s;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), -1);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "model value -9999.500000 is below -9999.0 at pixel 2 of line 0 (from 0; lon 2.000000, "
            "lat 0.000000)\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(s, before);
        EXPECT_EQ(mdl, std::vector<float>(8, 0.0f));
    }
    {
        // m = -9998 - x: pixels 0 and 1 pass, pixel 2 fails; pixel 0 of the
        // second line would fail too but is never reached.
        const double a[MODEL_COEF_MAX] = {-9998.0, -1.0, 0};
        std::vector<float> s(8, 1.0f), mdl(8, 0.0f);
        testing::internal::CaptureStderr();
        EXPECT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), -1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("at pixel 2 of line 0"),
                  std::string::npos);
        EXPECT_EQ(s, (std::vector<float>{9999, 10000, 1, 1, 1, 1, 1, 1}));
        EXPECT_EQ(mdl, (std::vector<float>{-9998, -9999, 0, 0, 0, 0, 0, 0}));
    }
    {
        // m = -9999 + y: line 0 passes; the message names the first pixel of line 1.
        const double a[MODEL_COEF_MAX] = {-9999.0, 0, 1.0};
        std::vector<float> s(8, 1.0f), mdl(8, 0.0f);
        testing::internal::CaptureStderr();
        EXPECT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "model value -10000.000000 is below -9999.0 at pixel 0 of line 1 (from 0; lon "
                  "0.000000, "
                  "lat -1.000000)\n");
        EXPECT_EQ(s, (std::vector<float>{10000, 10000, 10000, 10000, 1, 1, 1, 1}));
    }
    {
        // A skipped pixel is not evaluated, so its low model value does not count.
        const double a[MODEL_COEF_MAX] = {-10000.0, 1.0, 0};
        std::vector<float> s = {0, 1, 1, 1, 0, 1, 1, 1}, mdl(8, 0.0f);
        EXPECT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, 1), 0);
        EXPECT_EQ(s, (std::vector<float>{0, 10000, 9999, 9998, 0, 10000, 9999, 9998}));
    }
}

TEST(RemoveSurfaceModel, OtherCountsGiveThePlane) {
    GridRecord g = make_grid(IMAGE_FLT, 5, 4, 131.25, 33.5, 0.125, 0.375);
    double a[MODEL_COEF_MAX];
    for (int k = 0; k < MODEL_COEF_MAX; k++) a[k] = 0.5 + k;
    std::vector<float> base(20);
    for (int k = 0; k < 20; k++) base[k] = 1000.0f + k;
    std::vector<float> plane = base, plane_mdl(20, 0.0f);
    ASSERT_EQ(remove_surface_model(g, plane.data(), plane_mdl.data(), 3, a, 1), 0);
    for (int count : {5, 7, 8, 9, 11, 12, 13, 14, 16}) {
        std::vector<float> s = base, mdl(20, 0.0f);
        ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), count, a, 1), 0) << count;
        expect_same_bits(s, plane, "count " + std::to_string(count));
        expect_same_bits(mdl, plane_mdl, "model of count " + std::to_string(count));
    }
}

TEST(RemoveSurfaceModel, RefusedInputsLeaveBuffersUnchanged) {
    const double a[MODEL_COEF_MAX] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Row {
        const char* name;
        int type, w, h, count;
        int result;
        const char* err;
    };
    const Row rows[] = {
        {"count_1", IMAGE_FLT, 2, 2, 1, -1, "the surface needs 3 to 16"},
        {"count_2", IMAGE_FLT, 2, 2, 2, -1, "the surface needs 3 to 16"},
        {"count_17", IMAGE_FLT, 2, 2, 17, -1, "the surface needs 3 to 16"},
        {"scx", IMAGE_SCX, 2, 2, 3, -1, "FLT, RMG and FCX images only"},
        {"uch", IMAGE_UCH, 2, 2, 3, -1, "FLT, RMG and FCX images only"},
        {"unknown_type", 9, 2, 2, 3, -1, "9 : this image type is NOT available."},
        {"no_lines", IMAGE_FLT, 2, 0, 3, 0, ""},
        {"no_pixels", IMAGE_RMG, 0, 2, 3, 0, ""},
        {"negative_size", IMAGE_FCX, -2, 2, 3, 0, ""},
        // More samples than 32-bit indices reach: refused before any access.
        {"beyond_32bit_indices", IMAGE_FCX, 40000, 30000, 3, -1, "too many samples"},
    };
    for (const Row& r : rows) {
        GridRecord g = make_grid(r.type, r.w, r.h, 130, 35, 0.1, 0.1);
        std::vector<float> s(8, 1.0f), mdl(8, 2.0f);
        testing::internal::CaptureStderr();
        EXPECT_EQ(remove_surface_model(g, s.data(), mdl.data(), r.count, a, 1), r.result) << r.name;
        std::string err = testing::internal::GetCapturedStderr();
        if (r.err[0] == '\0')
            EXPECT_EQ(err, "") << r.name;
        else
            EXPECT_NE(err.find(r.err), std::string::npos) << r.name << ": " << err;
        EXPECT_EQ(s, std::vector<float>(8, 1.0f)) << r.name;
        EXPECT_EQ(mdl, std::vector<float>(8, 2.0f)) << r.name;
    }
}

TEST(RemoveSurfaceModel, ModelBufferUntouchedUnlessFlagIsOne) {
    const double a[MODEL_COEF_MAX] = {1, 2, 3};
    for (int flag : {0, 2, -1}) {
        for (int type : {IMAGE_FLT, IMAGE_RMG, IMAGE_FCX}) {
            GridRecord g = make_grid(type, 2, 2, 130, 35, 0.5, 0.5);
            const size_t n = type == IMAGE_FLT ? 4 : 8;
            std::vector<float> s(n, 3.0f), mdl(n, 7.0f);
            ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), 3, a, flag), 0);
            EXPECT_EQ(mdl, std::vector<float>(n, 7.0f)) << "flag " << flag << " type " << type;
            EXPECT_NE(s, std::vector<float>(n, 3.0f));
        }
        // Without a model buffer nothing is written there either.
        GridRecord g = make_grid(IMAGE_FLT, 2, 2, 130, 35, 0.5, 0.5);
        std::vector<float> s(4, 3.0f);
        EXPECT_EQ(remove_surface_model(g, s.data(), nullptr, 3, a, flag), 0);
    }
}

namespace {

// Coefficients scaled by the degree of each term, so that every group adds a
// part of the same order, 10^top; positive with positive coordinates, so the
// model stays above -9999.
void scaled_coefficients(Lcg& rng, double top, double a[MODEL_COEF_MAX]) {
    const int degree[MODEL_COEF_MAX] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 0};
    for (int k = 0; k < MODEL_COEF_MAX; k++)
        a[k] = (1.5 + rng.next()) * pow(10.0, top - 2.0 * degree[k]);
}

void compare_whole_raster(int type, int count, const double* a, Lcg& rng,
                          const std::string& label) {
    const int w = 37, h = 23;
    const size_t n = static_cast<size_t>(w) * h * (type == IMAGE_FLT ? 1 : 2);
    std::vector<float> base(n);
    for (size_t k = 0; k < n; k++) base[k] = static_cast<float>(rng.next() * 50.0);
    // Some missing pixels (first component 0, either sign) and a NaN.
    const int step = type == IMAGE_FCX ? 2 : 1;
    base[0] = 0.0f;
    base[5 * step] = -0.0f;
    base[static_cast<size_t>(3 * (type == IMAGE_FLT ? w : 2 * w)) + 4 * step] = 0.0f;
    base[17 * step] = NAN;

    // An irregular grid so that x and y are not short binary fractions.
    GridRecord g = make_grid(type, w, h, 129.7310001, 36.1234567, 0.0137, 0.0211);
    std::vector<float> s = base, mdl(n, 0.0f);
    std::vector<float> want = base, want_mdl(n, 0.0f);
    ASSERT_EQ(direct_remove(g, want, want_mdl, count, a, 1), 0);
    ASSERT_EQ(remove_surface_model(g, s.data(), mdl.data(), count, a, 1), 0);
    const std::string what =
        label + " type " + std::to_string(type) + " count " + std::to_string(count);
    expect_same_bits(s, want, what);
    expect_same_bits(mdl, want_mdl, what + " model");
}

}  // namespace

// The removal hoists column-only and line-only parts out of the pixel loop;
// over a whole raster it must equal the direct evaluation in every bit.
TEST(RemoveSurfaceModel, WholeRasterMatchesDirectEvaluationBitForBit) {
    Lcg rng{12345};
    double a[MODEL_COEF_MAX];
    scaled_coefficients(rng, 0.0, a);
    for (int type : {IMAGE_FLT, IMAGE_RMG, IMAGE_FCX})
        for (int count : {3, 4, 6, 10, 15, 5, 12, 16})
            compare_whole_raster(type, count, a, rng, "moderate");

    // A rounding in the last bit of a double model value rarely reaches a float
    // sample. A phase near 1e15 radians, where one unit in the last place is
    // about 0.1 radian, makes every such difference show in the turned pixel.
    scaled_coefficients(rng, 15.0, a);
    for (int count : {3, 4, 6, 10, 15, 7})
        compare_whole_raster(IMAGE_FCX, count, a, rng, "large phase");
}

// One term at a time, as the phase of complex pixels near 1e15 radians: a
// rounding difference in that term alone, such as a product in place of pow,
// shows in the turned pixels.
TEST(RemoveSurfaceModel, EachTermAloneMatchesDirectEvaluationBitForBit) {
    Lcg rng{777};
    double scaled[MODEL_COEF_MAX];
    scaled_coefficients(rng, 15.0, scaled);
    for (int k = 0; k < 15; k++) {
        double a[MODEL_COEF_MAX] = {};
        a[k] = scaled[k];
        compare_whole_raster(IMAGE_FCX, 15, a, rng, "term a" + std::to_string(k) + " alone");
    }
}
