// Pixel addressing, corner fill, bilinear surface and the three samplers,
// on GeoTIFF fixtures read through the shared raster layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "rasterio.h"
#include "sampling.h"
#include "sitepick_fixtures.h"
#include "testsupport.h"

using namespace testsupport;
namespace fx = sitepick_fixtures;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Reads a fixture back through ReadImage and ImageInfoToGrid, as the program does.
struct LoadedImage {
    GridRecord grid;
    std::vector<float> samples;
};

LoadedImage load(const TempDir& dir, const std::string& name, const TiffSpec& spec,
                 const std::vector<float>& file_samples) {
    LoadedImage img;
    const std::string path = dir.file(name);
    EXPECT_TRUE(write_tiff(path, spec, file_samples));
    GeoTiffInfo info;
    float* buffer = nullptr;
    EXPECT_EQ(ReadImage(path.c_str(), &info, &buffer), 0);
    img.grid = DefaultGridRecord();
    ImageInfoToGrid(info, &img.grid);
    const size_t count = file_samples.size();
    if (buffer) img.samples.assign(buffer, buffer + count);
    free(buffer);
    return img;
}

// Inverse-distance mean written out directly: sum(v/d) / sum(1/d), corners in
// the order they are given.
double idw(const std::vector<double>& v, const std::vector<double>& d) {
    double s = 0.0, w = 0.0;
    for (size_t k = 0; k < v.size(); ++k) {
        s += v[k] / d[k];
        w += 1.0 / d[k];
    }
    return s / w;
}

SitePoint at(double x, double y) {
    SitePoint p;
    p.x = x;
    p.y = y;
    snprintf(p.comment, sizeof p.comment, "pt");
    return p;
}

GridRecord plain_grid(int type, int np, int nl) {
    GridRecord g = DefaultGridRecord();
    g.ImageType = type;
    g.NumPixels = np;
    g.NumLines = nl;
    g.CoordSysType = COORD_GEO;
    g.WestLon = 130.0;
    g.NorthLat = 35.0;
    g.GridSpacingEW = 0.5;
    g.GridSpacingNS = 0.25;
    return g;
}

}  // namespace

TEST(SitepickPixelIndex, LayoutByImageTypeAndBounds) {
    struct Row {
        int type;
        int px, ln;
        int first, second;
    };
    const Row rows[] = {
        {IMAGE_FLT, 1, 2, 7, -1},
        {IMAGE_UCH, 1, 2, 7, -1},
        {IMAGE_SHT, 1, 2, 7, -1},
        {IMAGE_USH, 1, 2, 7, -1},
        {IMAGE_RMG, 1, 2, 13, 16},
        {IMAGE_FCX, 1, 2, 14, 15},
        {IMAGE_SCX, 1, 2, 14, 15},
        {IMAGE_FCX, 0, 0, 0, 1},
        {IMAGE_RMG, 2, 0, 2, 5},
        // Outside: (-1, -1) whatever the type, unknown types included, silently.
        {IMAGE_FLT, 3, 0, -1, -1},
        {IMAGE_FCX, -1, 0, -1, -1},
        {IMAGE_RMG, 0, 3, -1, -1},
        {IMAGE_FLT, 0, -1, -1, -1},
        {-1, 3, 0, -1, -1},
        {7, 0, 4, -1, -1},
    };
    for (const Row& r : rows) {
        const GridRecord g = plain_grid(r.type, 3, 3);
        PixelIndexPair pair{123, 456};
        testing::internal::CaptureStderr();
        pixel_index(g, r.px, r.ln, &pair);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(pair.first, r.first) << "type " << r.type << " at " << r.px << "," << r.ln;
        EXPECT_EQ(pair.second, r.second) << "type " << r.type << " at " << r.px << "," << r.ln;
    }
}

TEST(SitepickPixelIndex, UnknownTypeInsideGivesMinus9999WithMessage) {
    for (int type : {-1, 7}) {
        const GridRecord g = plain_grid(type, 3, 3);
        PixelIndexPair pair{0, 0};
        testing::internal::CaptureStderr();
        pixel_index(g, 1, 1, &pair);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::to_string(type) + " : this image type is NOT available.\n");
        EXPECT_EQ(pair.first, -9999);
        EXPECT_EQ(pair.second, -9999);
        SitePoint p = at(130.5, 34.75);
        testing::internal::CaptureStderr();
        EXPECT_EQ(sample_point(g, &p, nullptr, 0), -1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.val0, NO_VALUE);
    }
}

TEST(SitepickFillCorners, EveryCountAndPair) {
    // Corners TL=1, TR=2, BL=4, BR=8 where present; 0.0 where missing.
    struct Row {
        const char* name;
        double in[4];
        int present;
        double out[4];
    };
    const Row rows[] = {
        {"none", {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        {"TL", {1, 0, 0, 0}, 1, {1, 1, 1, 1}},
        {"TR", {0, 2, 0, 0}, 1, {2, 2, 2, 2}},
        {"BL", {0, 0, 4, 0}, 1, {4, 4, 4, 4}},
        {"BR", {0, 0, 0, 8}, 1, {8, 8, 8, 8}},
        {"TL+TR", {1, 2, 0, 0}, 2, {1, 2, 1, 2}},
        {"TL+BL", {1, 0, 4, 0}, 2, {1, 1, 4, 4}},
        {"TL+BR", {1, 0, 0, 8}, 2, {1, 4.5, 4.5, 8}},
        {"TR+BL", {0, 2, 4, 0}, 2, {3, 2, 4, 3}},
        {"TR+BR", {0, 2, 0, 8}, 2, {2, 2, 8, 8}},
        {"BL+BR", {0, 0, 4, 8}, 2, {4, 8, 4, 8}},
        {"no TL", {0, 2, 4, 8}, 3, {-2, 2, 4, 8}},  // (BL + TR) - BR
        {"no TR", {1, 0, 4, 8}, 3, {1, 5, 4, 8}},   // (TL - BL) + BR
        {"no BL", {1, 2, 0, 8}, 3, {1, 2, 7, 8}},   // (TL - TR) + BR
        {"no BR", {1, 2, 4, 0}, 3, {1, 2, 4, 5}},   // (TR - TL) + BL
        {"all", {1, 2, 4, 8}, 4, {1, 2, 4, 8}},
        {"negative zero missing", {-0.0, 2, 0, 0}, 1, {2, 2, 2, 2}},
        {"-1 present", {-1, 0, 0, 0}, 1, {-1, -1, -1, -1}},
    };
    for (const Row& r : rows) {
        double cell[4] = {r.in[0], r.in[1], r.in[2], r.in[3]};
        EXPECT_EQ(fill_corners(cell), r.present) << r.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(cell[k], r.out[k]) << r.name << " corner " << k;
    }
    // NaN is present: alone it fills the cell.
    double cell[4] = {0, NaN, 0, 0};
    EXPECT_EQ(fill_corners(cell), 1);
    for (double v : cell) EXPECT_TRUE(std::isnan(v));
}

TEST(SitepickBilinearValue, HandValuesAndGrouping) {
    const double cell[4] = {1, 2, 16, 32};
    EXPECT_EQ(bilinear_value(cell, 0.0, 0.0), 1.0);
    EXPECT_EQ(bilinear_value(cell, 1.0, 0.0), 2.0);
    EXPECT_EQ(bilinear_value(cell, 0.0, 1.0), 16.0);
    EXPECT_EQ(bilinear_value(cell, 1.0, 1.0), 32.0);
    // 1.25 + 11.25 + 15 * 0.25 * 0.75
    EXPECT_EQ(bilinear_value(cell, 0.25, 0.75), 15.3125);
    // Extrapolates outside the cell: 1 + 1 * -0.5.
    EXPECT_EQ(bilinear_value(cell, -0.5, 0.0), 0.5);

    // The stated grouping at fx = fy = 1 with TL 1, TR 2^53, BL -2^53, BR 3:
    // (2^53 - 1) + 1 = 2^53; + (-2^53 - 1), which rounds to -2^53, gives 0;
    // the cross factor ((3 - 2^53) + 2^53) + 1 = 4. Total 4, not BR = 3.
    const double big = 9007199254740992.0;
    const double wide[4] = {1, big, -big, 3};
    EXPECT_EQ(bilinear_value(wide, 1.0, 1.0), 4.0);
    // The cross term is (cross * fx) * fy: with cross 1e308, fx 10 and fy 0.1
    // the first product overflows, so the surface is +inf (not 1e308).
    const double huge[4] = {0, 0, 0, 1e308};
    EXPECT_EQ(bilinear_value(huge, 10.0, 0.1), std::numeric_limits<double>::infinity());
    const double unchanged[4] = {1, big, -big, 3};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(wide[k], unchanged[k]);
}

// One row per point and method; values for the two-component images are the
// second plane 1000 + p + 10 l.
struct SampleRow {
    const char* name;
    double x, y;
    int method;
    int status;
    int nr, na;
    double v0, v1;  // v1 only for two-component images
    double tol;     // 0: exact
};

std::vector<SampleRow> sample_rows() {
    const double s0625 = std::sqrt(0.625), s1125 = std::sqrt(1.125), s0125 = std::sqrt(0.125);
    const double s149 = std::sqrt(1.49), s389 = std::sqrt(1.7 * 1.7 + 1.0), s325 = std::sqrt(3.25);
    return {
        // (130.125, 34.8125): rx 0.25, ry 0.75 in the cell of pixel 0, line 0.
        {"interior nearest", 130.125, 34.8125, 0, 0, 1, 2, 16, 1010, 0},
        {"interior mean", 130.125, 34.8125, 1, 0, 1, 1,
         idw({1, 2, 32, 16}, {s0625, s1125, s0625, s0125}),
         idw({1000, 1001, 1011, 1010}, {s0625, s1125, s0625, s0125}), 1e-12},
        {"interior bilinear", 130.125, 34.8125, 2, 0, 1, 1, 15.3125, 1007.75, 0},
        // On node (1, 1): every method gives the node itself.
        {"node nearest", 130.5, 34.75, 0, 0, 2, 2, 32, 1011, 0},
        {"node mean", 130.5, 34.75, 1, 0, 2, 2, 32, 1011, 0},
        {"node bilinear", 130.5, 34.75, 2, 0, 2, 2, 32, 1011, 0},
        // Exactly half a pixel east of node (1, 1) stays with it.
        {"half east nearest", 130.75, 34.75, 0, 0, 2, 2, 32, 1011, 0},
        {"half east bilinear", 130.75, 34.75, 2, 0, 2, 2, 48, 1011.5, 0},
        // 0.7 pixel west of the first pixel: truncation toward zero keeps px 0.
        {"0.7 west nearest", 129.65, 34.75, 0, 0, 1, 2, 16, 1010, 0},
        {"0.7 west mean", 129.65, 34.75, 1, 0, 1, 2,
         idw({16, 32, 512, 256}, {0.7, 1.7, s389, s149}),
         idw({1010, 1011, 1021, 1020}, {0.7, 1.7, s389, s149}), 1e-9},
        {"0.7 west bilinear", 129.65, 34.75, 2, 0, 1, 2, 4.8, 1009.3, 1e-9},
        // 0.7 pixel east of the last pixel: nearest fails, the cell's west column serves.
        {"0.7 east nearest", 131.85, 34.75, 0, -1, 0, 0, NO_VALUE, NO_VALUE, 0},
        {"0.7 east mean", 131.85, 34.75, 1, 0, 4, 2, idw({128, 2048}, {0.7, s149}),
         idw({1013, 1023}, {0.7, s149}), 1e-9},
        {"0.7 east bilinear", 131.85, 34.75, 2, 0, 4, 2, 128, 1013, 0},
        // 1.5 pixels west: only pixel 0 (the cell's east column) is inside; nr 0.
        {"1.5 west nearest", 129.25, 34.75, 0, -1, 0, 0, NO_VALUE, NO_VALUE, 0},
        {"1.5 west mean", 129.25, 34.75, 1, 0, 0, 2, idw({16, 256}, {1.5, s325}),
         idw({1010, 1020}, {1.5, s325}), 1e-12},
        {"1.5 west bilinear", 129.25, 34.75, 2, 0, 0, 2, 16, 1010, 0},
        // Half a pixel east of the last node is still inside; a hair more is not.
        {"half east of last", 131.75, 34.75, 0, 0, 4, 2, 128, 1013, 0},
        {"beyond half east of last", 131.7501, 34.75, 0, -1, 0, 0, NO_VALUE, NO_VALUE, 0},
        // Lines: 0.7 line north of the first, half a line south of the last.
        {"0.7 north nearest", 130.0, 35.175, 0, 0, 1, 1, 1, 1000, 0},
        {"half south of last", 130.0, 34.375, 0, 0, 1, 3, 256, 1020, 0},
        {"1.5 north bilinear", 130.0, 35.375, 2, 0, 1, 0, 1, 1000, 0},
        // The 1e-8: 5e-9 pixel short of node 1 counts as node 1, 2e-8 short does not.
        {"5e-9 short of node", 130.4999999975, 35.0, 2, 0, 2, 1, 2, 1001, 1e-6},
        {"2e-8 short of node", 130.49999999, 35.0, 2, 0, 1, 1, 2, 1001, 1e-6},
        {"far outside mean", 140.0, 35.0, 1, -1, 0, 0, NO_VALUE, NO_VALUE, 0},
        {"far outside bilinear", 130.0, 30.0, 2, -1, 0, 0, NO_VALUE, NO_VALUE, 0},
    };
}

void check_rows(const LoadedImage& img, bool two_components, const char* label) {
    for (const SampleRow& r : sample_rows()) {
        SitePoint p = at(r.x, r.y);
        const int status = sample_point(img.grid, &p, img.samples.data(), r.method);
        SCOPED_TRACE(std::string(label) + ": " + r.name);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(p.nr, r.nr);
        EXPECT_EQ(p.na, r.na);
        const double v1 = two_components ? r.v1 : NO_VALUE;
        if (r.tol == 0 || r.v0 == NO_VALUE) {
            EXPECT_EQ(p.val0, r.v0);
            EXPECT_EQ(p.val1, v1);
        } else {
            EXPECT_NEAR(p.val0, r.v0, r.tol);
            if (two_components) {
                EXPECT_NEAR(p.val1, v1, r.tol);
            } else {
                EXPECT_EQ(p.val1, NO_VALUE);
            }
        }
    }
}

TEST(SitepickSamplePoint, OneComponentGeoTiff) {
    TempDir dir;
    const LoadedImage img = load(dir, "flt_4x3.tif", fx::grid_spec(1, 1), fx::flt_samples());
    ASSERT_EQ(img.grid.ImageType, IMAGE_FLT);
    check_rows(img, false, "FLT");
}

TEST(SitepickSamplePoint, PixelInterleavedFcxGeoTiff) {
    TempDir dir;
    const LoadedImage img = load(dir, "fcx_4x3.tif", fx::grid_spec(2, 1), fx::fcx_samples());
    ASSERT_EQ(img.grid.ImageType, IMAGE_FCX);
    check_rows(img, true, "FCX");
}

TEST(SitepickSamplePoint, BandInterleavedRmgGeoTiff) {
    TempDir dir;
    const LoadedImage img = load(dir, "rmg_4x3.tif", fx::grid_spec(2, 2), fx::rmg_planes());
    ASSERT_EQ(img.grid.ImageType, IMAGE_RMG);
    check_rows(img, true, "RMG");
}

// A 2 x 2 FCX image at the fixture grid's origin: pixel (p, l) at (130 + 0.5 p, 35 - 0.25 l).
LoadedImage fcx_2x2(const TempDir& dir, const std::vector<float>& pairs) {
    TiffSpec spec = fx::grid_spec(2, 1);
    spec.width = 2;
    spec.height = 2;
    return load(dir, "fcx_2x2.tif", spec, pairs);
}

TEST(SitepickSamplePoint, ValidSampleRulesNearest) {
    TempDir dir;
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // (first, second) of TL, TR, BL, BR.
    const LoadedImage img = fcx_2x2(dir, {-1, 5, 0, 7, nanf, 0, 4, -1});
    struct Row {
        double x, y;
        double v0, v1;
        bool nan0;
    };
    const Row rows[] = {
        {130.0, 35.0, NO_VALUE, 5, false},  // first -1 missing, second still taken
        {130.5, 35.0, NO_VALUE, 7, false},  // first 0 missing
        {130.0, 34.75, 0, NO_VALUE, true},  // first NaN valid, second 0 not taken
        {130.5, 34.75, 4, -1, false},       // second -1 taken
    };
    for (const Row& r : rows) {
        SitePoint p = at(r.x, r.y);
        EXPECT_EQ(sample_point(img.grid, &p, img.samples.data(), 0), 0);
        if (r.nan0) {
            EXPECT_TRUE(std::isnan(p.val0));
        } else {
            EXPECT_EQ(p.val0, r.v0);
        }
        EXPECT_EQ(p.val1, r.v1);
    }
    // Negative zero is missing too.
    const LoadedImage neg = fcx_2x2(dir, {-0.0f, 5, 1, 1, 1, 1, 1, 1});
    SitePoint p = at(130.0, 35.0);
    EXPECT_EQ(sample_point(neg.grid, &p, neg.samples.data(), 0), 0);
    EXPECT_EQ(p.val0, NO_VALUE);
    EXPECT_EQ(p.val1, 5);
}

TEST(SitepickSamplePoint, ValidSampleRulesMeanAndBilinear) {
    TempDir dir;
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // Only BL (NaN, second 0) and BR (4, second -1) count.
    const LoadedImage img = fcx_2x2(dir, {-1, 5, 0, 7, nanf, 0, 4, -1});
    SitePoint p = at(130.25, 34.875);  // cell centre
    EXPECT_EQ(sample_point(img.grid, &p, img.samples.data(), 1), 0);
    EXPECT_TRUE(std::isnan(p.val0));  // a NaN first component is a value
    EXPECT_EQ(p.val1, -0.5);          // (0/d + -1/d) / (2/d)
    EXPECT_EQ(p.nr, 1);
    EXPECT_EQ(p.na, 1);
    p = at(130.25, 34.875);
    EXPECT_EQ(sample_point(img.grid, &p, img.samples.data(), 2), 0);
    EXPECT_TRUE(std::isnan(p.val0));
    EXPECT_EQ(p.val1, -1.0);  // BL's second 0 is missing in B; BR's -1 fills it

    // Two valid corners at equal distance whose seconds cancel: mean 5, no val1.
    const LoadedImage cancel = fcx_2x2(dir, {3, 5, 7, -5, 0, 9, -1, 9});
    p = at(130.25, 35.0);
    EXPECT_EQ(sample_point(cancel.grid, &p, cancel.samples.data(), 1), 0);
    EXPECT_EQ(p.val0, 5.0);
    EXPECT_EQ(p.val1, NO_VALUE);
}

TEST(SitepickSamplePoint, MeanOnANode) {
    TempDir dir;
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // On a node with a valid first component the mean is that node's values,
    // with no division by the zero distance.
    const LoadedImage img = fcx_2x2(dir, {6, 0, 2, 3, nanf, 0, 8, 9});
    SitePoint p = at(130.5, 34.75);
    EXPECT_EQ(sample_point(img.grid, &p, img.samples.data(), 1), 0);
    EXPECT_EQ(p.val0, 8.0);
    EXPECT_EQ(p.val1, 9.0);
    EXPECT_EQ(p.nr, 2);
    EXPECT_EQ(p.na, 2);
    // A second component of 0 at the node is no value, as a zero sum is.
    p = at(130.0, 35.0);
    EXPECT_EQ(sample_point(img.grid, &p, img.samples.data(), 1), 0);
    EXPECT_EQ(p.val0, 6.0);
    EXPECT_EQ(p.val1, NO_VALUE);
    // A NaN node gives NaN.
    p = at(130.0, 34.75);
    EXPECT_EQ(sample_point(img.grid, &p, img.samples.data(), 1), 0);
    EXPECT_TRUE(std::isnan(p.val0));

    // On a node whose first component is missing, the others are weighted:
    // TR at 1, BR at sqrt(2), BL at 1.
    TiffSpec spec = fx::grid_spec(1, 1);
    spec.width = 2;
    spec.height = 2;
    const LoadedImage flt = load(dir, "flt_2x2.tif", spec, {-1, 2, 4, 8});
    p = at(130.0, 35.0);
    EXPECT_EQ(sample_point(flt.grid, &p, flt.samples.data(), 1), 0);
    EXPECT_NEAR(p.val0, idw({2, 8, 4}, {1, std::sqrt(2.0), 1}), 1e-12);
    EXPECT_EQ(p.val1, NO_VALUE);
    // Bilinear fills the missing TL from the plane: (4 + 2) - 8 = -2, so at
    // the centre (0 + 3) + 0 = 3.
    p = at(130.25, 34.875);
    EXPECT_EQ(sample_point(flt.grid, &p, flt.samples.data(), 2), 0);
    EXPECT_EQ(p.val0, 3.0);
}

TEST(SitepickSamplePoint, RadarGridAndZeroSpacing) {
    const std::vector<float> buf(12, 5.0f);
    GridRecord rad = plain_grid(IMAGE_FLT, 4, 3);
    rad.CoordSysType = COORD_RAD;
    for (int method : {0, 1, 2}) {
        SitePoint p = at(130.5, 34.75);
        snprintf(p.comment, sizeof p.comment, "site 7");
        testing::internal::CaptureStdout();
        EXPECT_EQ(sample_point(rad, &p, buf.data(), method), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "site 7 : can NOT specify Lon/Lat for Radar coordinate image\n");
        EXPECT_EQ(p.val0, NO_VALUE);
        EXPECT_EQ(p.val1, NO_VALUE);
        EXPECT_EQ(p.nr, 0);
        EXPECT_EQ(p.na, 0);
    }
    // CoordSysType 2 (not given) samples like GEO.
    GridRecord unknown = plain_grid(IMAGE_FLT, 4, 3);
    unknown.CoordSysType = COORD_UNKNOWN;
    SitePoint p = at(130.5, 34.75);
    EXPECT_EQ(sample_point(unknown, &p, buf.data(), 0), 0);
    EXPECT_EQ(p.val0, 5.0);

    for (int method : {0, 1, 2}) {
        GridRecord ew0 = plain_grid(IMAGE_FLT, 4, 3);
        ew0.GridSpacingEW = 0.0;
        GridRecord ns0 = plain_grid(IMAGE_FLT, 4, 3);
        ns0.GridSpacingNS = 0.0;
        for (const GridRecord* g : {&ew0, &ns0}) {
            for (double x : {130.0, 130.5}) {  // 0/0 and 0.5/0
                SitePoint q = at(x, 34.75);
                EXPECT_EQ(sample_point(*g, &q, buf.data(), method), -1) << method << " " << x;
                EXPECT_EQ(q.val0, NO_VALUE);
                EXPECT_EQ(q.nr, 0);
            }
        }
    }
}
