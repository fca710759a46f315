// Sampling an image with a nodata value: a first component equal to it is
// missing in all three methods, as 0 and -1 are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rasterio.h"
#include "sampling.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// 3 x 3 pixels, 0.5 by 0.25 degrees from (130, 35).
GridRecord grid_of(int type, int has_nodata, float nodata) {
    GridRecord g = DefaultGridRecord();
    g.ImageType = type;
    g.NumPixels = 3;
    g.NumLines = 3;
    g.CoordSysType = COORD_GEO;
    g.WestLon = 130.0;
    g.NorthLat = 35.0;
    g.GridSpacingEW = 0.5;
    g.GridSpacingNS = 0.25;
    g.HasNoData = has_nodata;
    g.NoData = nodata;
    return g;
}

// One band; pixel (1, 0) holds n.
std::vector<float> flt(float n) {
    return {1, n, 3, 4, 5, 6, 7, 8, 9};
}

struct SampleCase {
    const char* name;
    int has_nodata;
    float nodata;
    float n;  // the value at pixel (1, 0)
    int method;
    double x, y;
    double val0;                // NaN: a NaN is expected
    const char* tag = nullptr;  // when set, the nodata value is read from this tag text
};

TEST(SitepickNodata, NodataFirstComponentIsMissing) {
    const double d = std::sqrt(0.5);  // every corner's distance from a cell's centre
    const SampleCase cases[] = {
        // Nearest on (1, 0): missing gives no value; without the nodata value it is one.
        {"nearest_nodata", 1, -5000.0f, -5000.0f, METHOD_NEAREST, 130.5, 35.0, NO_VALUE},
        {"nearest_nan_nodata", 1, kNaN, kNaN, METHOD_NEAREST, 130.5, 35.0, NO_VALUE},
        {"nearest_without_nodata", 0, 0.0f, -5000.0f, METHOD_NEAREST, 130.5, 35.0, -5000.0},
        {"nearest_nan_is_a_value_otherwise", 1, -5000.0f, kNaN, METHOD_NEAREST, 130.5, 35.0, NAN},
        {"nearest_near_the_nodata_value", 1, -5000.0f, -5000.5f, METHOD_NEAREST, 130.5, 35.0,
         -5000.5},
        // Mean at the centre of cell (0, 0): TL 1, TR n, BR 5, BL 4.
        {"mean_nodata", 1, -5000.0f, -5000.0f, METHOD_MEAN, 130.25, 34.875,
         (((1 / d) + 5 / d) + 4 / d) / (((1 / d) + 1 / d) + 1 / d)},
        {"mean_without_nodata", 0, 0.0f, -5000.0f, METHOD_MEAN, 130.25, 34.875,
         ((((1 / d) + -5000 / d) + 5 / d) + 4 / d) / ((((1 / d) + 1 / d) + 1 / d) + 1 / d)},
        // Bilinear there: TR completes the plane, (1 - 4) + 5 = 2; the mean of 1, 2, 4, 5.
        {"bilinear_nodata", 1, -5000.0f, -5000.0f, METHOD_BILINEAR, 130.25, 34.875, 3.0},
        {"bilinear_nan_nodata", 1, kNaN, kNaN, METHOD_BILINEAR, 130.25, 34.875, 3.0},
        {"bilinear_without_nodata", 0, 0.0f, -5000.0f, METHOD_BILINEAR, 130.25, 34.875, -1247.5},
        // The value as the input's tag text reads.
        {"nearest_tag_-1.#IND", 0, 0.0f, kNaN, METHOD_NEAREST, 130.5, 35.0, NO_VALUE, "-1.#IND"},
        {"nearest_tag_16,5", 0, 0.0f, 16.5f, METHOD_NEAREST, 130.5, 35.0, NO_VALUE, "16,5"},
        {"bilinear_tag_-1e40", 0, 0.0f, -kInf, METHOD_BILINEAR, 130.25, 34.875, 3.0, "-1e40"},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridRecord g = grid_of(IMAGE_FLT, c.has_nodata, c.nodata);
        if (c.tag) {
            GeoTiffInfo info;
            memset(&info, 0, sizeof info);
            info.HasNoData = 1;
            snprintf(info.NoData, sizeof info.NoData, "%s", c.tag);
            g.HasNoData = NoDataValue(info, &g.NoData);
        }
        const std::vector<float> buffer = flt(c.n);
        SitePoint p;
        p.x = c.x;
        p.y = c.y;
        ASSERT_EQ(sample_point(g, &p, buffer.data(), c.method), 0);
        if (std::isnan(c.val0)) {
            EXPECT_TRUE(std::isnan(p.val0)) << p.val0;
        } else {
            EXPECT_DOUBLE_EQ(p.val0, c.val0);
        }
        EXPECT_EQ(p.val1, NO_VALUE);
    }
}

TEST(SitepickNodata, CellOfNodataOnlyIsOutside) {
    const GridRecord g = grid_of(IMAGE_FLT, 1, -5000.0f);
    const std::vector<float> buffer(9, -5000.0f);
    for (int method : {METHOD_MEAN, METHOD_BILINEAR}) {
        SitePoint p;
        p.x = 130.25;
        p.y = 34.875;
        EXPECT_EQ(sample_point(g, &p, buffer.data(), method), -1) << "method " << method;
        EXPECT_EQ(p.val0, NO_VALUE);
    }
}

TEST(SitepickNodata, SecondComponentStillTakenAtANodataPixel) {
    // FCX pairs; pixel (1, 0) is (nodata, 12). The nearest method takes a
    // second component whatever the first, as at a first component of 0.
    const GridRecord g = grid_of(IMAGE_FCX, 1, -5000.0f);
    std::vector<float> buffer(18, 2.0f);
    buffer[2] = -5000.0f;
    buffer[3] = 12.0f;
    SitePoint p;
    p.x = 130.5;
    p.y = 35.0;
    ASSERT_EQ(sample_point(g, &p, buffer.data(), METHOD_NEAREST), 0);
    EXPECT_EQ(p.val0, NO_VALUE);
    EXPECT_EQ(p.val1, 12.0);
    EXPECT_EQ(p.nr, 2);
    EXPECT_EQ(p.na, 1);
}

}  // namespace
