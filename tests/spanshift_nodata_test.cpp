// The scaling of spanshift with a nodata value: every sample equal to it stays
// as it is, bit for bit, as 0 does; every other sample is scaled.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spanshift.h"
#include "testsupport.h"

using testsupport::float_bits;

namespace {

float from_bits(uint32_t bits) {
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = from_bits(0x7fc00000u);

// Samples every case scales: the special values, and enough of them that a
// vector loop has a remainder.
std::vector<float> samples() {
    return {0.0f,
            -0.0f,
            -9999.0f,
            -9999.0005f,
            kNaN,
            from_bits(0x7fc0beefu),
            from_bits(0xffc00001u),
            from_bits(0x7f800001u),
            from_bits(0xffa0beefu),
            kInf,
            -kInf,
            1.5f,
            from_bits(0x00000001u),
            2.0f,
            -3.25f,
            1e30f,
            -9999.0f,
            0.0f,
            kNaN,
            7.0f,
            1.0f,
            -1.0f};
}

struct ScaleCase {
    const char* name;
    int has_nodata;
    float nodata;
    const char* tag = nullptr;  // when set, the value is read from this tag text
};

bool kept(const ScaleCase& c, float v) {
    if (v == 0.0f) return true;
    if (!c.has_nodata) return false;
    return std::isnan(c.nodata) ? std::isnan(v) : v == c.nodata;
}

TEST(SpanshiftNodata, NodataSamplesStayBitForBit) {
    const ScaleCase cases[] = {
        {"without_nodata", 0, 0.0f},
        {"nodata_-9999", 1, -9999.0f},
        {"nodata_nan_matches_every_nan", 1, from_bits(0xffc12345u)},
        {"nodata_inf", 1, kInf},
        {"nodata_negative_zero", 1, -0.0f},
        {"nodata_1.5", 1, 1.5f},
        {"tag_1e40", 1, kInf, "1e40"},
        {"tag_1.#INF", 1, kInf, "1.#INF"},
        {"tag_-1.#IND", 1, kNaN, "-1.#IND"},
    };
    const float factor = 3.0f;
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = samples();
        std::vector<float> out = in;
        int has_nodata = c.has_nodata;
        float nodata = c.nodata;
        if (c.tag) {
            // The program's own way from the input's tag to the value.
            GeoTiffInfo info;
            memset(&info, 0, sizeof info);
            info.HasNoData = 1;
            snprintf(info.NoData, sizeof info.NoData, "%s", c.tag);
            has_nodata = NoDataValue(info, &nodata);
            ASSERT_EQ(has_nodata, c.has_nodata);
            ASSERT_EQ(std::isnan(nodata), std::isnan(c.nodata)) << nodata;
            if (!std::isnan(c.nodata)) {
                ASSERT_EQ(nodata, c.nodata);
            }
        }
        scale_samples(out.data(), out.size(), factor, has_nodata, nodata);
        for (size_t k = 0; k < in.size(); k++) {
            if (kept(c, in[k])) {
                EXPECT_EQ(float_bits(out[k]), float_bits(in[k])) << "sample " << k << " kept";
            } else if (std::isnan(in[k])) {
                // Multiplied: a signalling NaN comes out quiet, its sign and payload kept.
                EXPECT_EQ(float_bits(out[k]), float_bits(in[k]) | 0x00400000u) << "sample " << k;
            } else {
                EXPECT_EQ(float_bits(out[k]), float_bits(factor * in[k]))
                    << "sample " << k << ": " << out[k];
            }
        }
    }
}

}  // namespace
