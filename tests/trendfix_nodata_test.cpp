// Surface removal on an image with a nodata value: a pixel whose first
// component is the nodata value is skipped as one of 0 is, and the model
// buffer keeps what it held there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rasterio.h"
#include "surface.h"
#include "testsupport.h"

using testsupport::float_bits;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kUntouched = 77.0f;  // what the model buffer holds before the walk

float nan_with_payload(uint32_t bits) {
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// 3 x 2 pixels under the surface m = 2 everywhere.
GridRecord grid_of(int type, int has_nodata, float nodata) {
    GridRecord g = DefaultGridRecord();
    g.ImageType = type;
    g.NumPixels = 3;
    g.NumLines = 2;
    g.WestLon = 130.0;
    g.NorthLat = 35.0;
    g.GridSpacingEW = 0.5;
    g.GridSpacingNS = 0.25;
    g.CoordSysType = COORD_GEO;
    g.HasNoData = has_nodata;
    g.NoData = nodata;
    return g;
}

struct NodataCase {
    const char* name;
    int type;
    int has_nodata;
    float nodata;
    std::vector<float> samples;     // buffer layout of the type
    std::vector<float> want;        // after the walk
    std::vector<float> want_model;  // kUntouched where the pixel is skipped
    const char* tag = nullptr;      // when set, the nodata value is read from this tag text
};

void expect_bits(const std::vector<float>& got, const std::vector<float>& want,
                 const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); k++) {
        if (std::isnan(want[k]) && float_bits(want[k]) == float_bits(kNaN)) {
            EXPECT_TRUE(std::isnan(got[k])) << what << " sample " << k;  // a NaN that was computed
        } else {
            EXPECT_EQ(float_bits(got[k]), float_bits(want[k]))
                << what << " sample " << k << ": " << got[k];
        }
    }
}

// The complex pixel (re, im) turned back by m = 2, and its model sample.
std::vector<float> turned(double re, double im) {
    const double amp = std::sqrt(re * re + im * im);
    const double phi = std::atan2(im, re) - 2.0;
    return {static_cast<float>(std::cos(phi) * amp), static_cast<float>(std::sin(phi) * amp)};
}
std::vector<float> model_of(double re, double im) {
    const double amp = std::sqrt(re * re + im * im);
    return {static_cast<float>(std::cos(2.0) * amp), static_cast<float>(std::sin(2.0) * amp)};
}

TEST(TrendfixNodata, PixelsWhoseFirstComponentIsNodataAreSkipped) {
    const float u = kUntouched;
    const float payload = nan_with_payload(0x7fc0beefu);
    const std::vector<float> fcx_turned = turned(3.0, -9999.0);
    const std::vector<float> fcx_model = model_of(3.0, -9999.0);
    const std::vector<float> fcx_turned2 = turned(-9999.0, 1.0);
    const std::vector<float> fcx_model2 = model_of(-9999.0, 1.0);
    const NodataCase cases[] = {
        // A NaN first component is a value unless NaN is the nodata value.
        {"flt_nodata_-9999",
         IMAGE_FLT,
         1,
         -9999.0f,
         {5, -9999, 0, kNaN, 7, -9999.5f},
         {3, -9999, 0, kNaN, 5, -10001.5f},
         {2, u, u, 2, 2, 2}},
        {"flt_nodata_nan",
         IMAGE_FLT,
         1,
         kNaN,
         {5, payload, 0, -9999, 7, -kNaN},
         {3, payload, 0, -10001, 5, -kNaN},
         {2, u, u, 2, 2, u}},
        {"flt_without_nodata",
         IMAGE_FLT,
         0,
         0.0f,
         {5, -9999, 0, kNaN, 7, -0.0f},
         {3, -10001, 0, kNaN, 5, -0.0f},
         {2, 2, u, 2, 2, u}},
        // Lines of first band, then second band; only the first component decides.
        {"rmg_nodata_-9999",
         IMAGE_RMG,
         1,
         -9999.0f,
         {1, -9999, 3, 10, 20, -9999, 0, 4, 5, 30, -9999, 50},
         {1, -9999, 3, 8, 20, -10001, 0, 4, 5, 30, -10001, 48},
         {1, u, 3, 2, u, 2, u, 4, 5, u, 2, 2}},
        {"fcx_nodata_-9999",
         IMAGE_FCX,
         1,
         -9999.0f,
         {-9999, 1, 0, 2, 3, -9999, -9999, -9999, 4, 0, 0, 0},
         {-9999, 1, 0, 2, fcx_turned[0], fcx_turned[1], -9999, -9999, turned(4, 0)[0],
          turned(4, 0)[1], 0, 0},
         {u, u, u, u, fcx_model[0], fcx_model[1], u, u, model_of(4, 0)[0], model_of(4, 0)[1], u,
          u}},
        {"fcx_nodata_nan",
         IMAGE_FCX,
         1,
         kNaN,
         {payload, 1, -9999, 1, 0, 2, 4, 0, -kNaN, -kNaN, 2, 2},
         {payload, 1, fcx_turned2[0], fcx_turned2[1], 0, 2, turned(4, 0)[0], turned(4, 0)[1], -kNaN,
          -kNaN, turned(2, 2)[0], turned(2, 2)[1]},
         {u, u, fcx_model2[0], fcx_model2[1], u, u, model_of(4, 0)[0], model_of(4, 0)[1], u, u,
          model_of(2, 2)[0], model_of(2, 2)[1]}},
        // The value as the input's tag text reads.
        {"flt_tag_-1.#IND",
         IMAGE_FLT,
         0,
         0.0f,
         {5, payload, 0, -1, 7, -kNaN},
         {3, payload, 0, -3, 5, -kNaN},
         {2, u, u, 2, 2, u},
         "-1.#IND"},
        {"flt_tag_1e40",
         IMAGE_FLT,
         0,
         0.0f,
         {5, kInf, 0, -kInf, 1, 7},
         {3, kInf, 0, -kInf, -1, 5},
         {2, u, u, 2, 2, 2},
         "1e40"},
    };
    const double coef[MODEL_COEF_MAX] = {2.0};
    for (const NodataCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridRecord g = grid_of(c.type, c.has_nodata, c.nodata);
        if (c.tag) {
            GeoTiffInfo info;
            memset(&info, 0, sizeof info);
            info.HasNoData = 1;
            snprintf(info.NoData, sizeof info.NoData, "%s", c.tag);
            g.HasNoData = NoDataValue(info, &g.NoData);
        }
        std::vector<float> samples = c.samples;
        std::vector<float> model(samples.size(), kUntouched);
        ASSERT_EQ(remove_surface_model(g, samples.data(), model.data(), 3, coef, 1), 0);
        expect_bits(samples, c.want, "samples");
        expect_bits(model, c.want_model, "model");
    }
}

}  // namespace
