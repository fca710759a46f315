// WriteImage: round trips through ReadImage, carried tags, and failed writes
// that leave the old file alone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "rasterio.h"
#include "testsupport.h"

using testsupport::CapturedOutput;
using testsupport::float_bits;
using testsupport::list_dir;
using testsupport::read_file;
using testsupport::read_tiff;
using testsupport::TempDir;
using testsupport::TiffContents;
using testsupport::TiffSpec;
using testsupport::write_file;
using testsupport::write_tiff;

namespace {

float from_bits(uint32_t bits) {
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

// Values a careless copy would lose: signed zero, NaN payloads, denormals, extremes.
std::vector<float> awkward_values(size_t count) {
    const float special[] = {
        -0.0f,
        0.0f,
        std::numeric_limits<float>::quiet_NaN(),
        from_bits(0x7fc12345u),  // NaN with a payload
        from_bits(0xffc00001u),  // negative NaN
        from_bits(0x00000001u),  // smallest denormal
        from_bits(0x807fffffu),  // largest negative denormal
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::max(),
        1.0f / 3.0f,
        -9999.0f,
    };
    std::vector<float> v(count);
    for (size_t i = 0; i < count; i++) {
        v[i] = i < sizeof special / sizeof special[0] ? special[i]
                                                      : static_cast<float>(i) * 0.1f - 3.0f;
    }
    return v;
}

struct Read {
    int status;
    std::string out;
    GeoTiffInfo info;
    float* buffer = nullptr;
};

Read read_image(const std::string& path) {
    Read r;
    memset(&r.info, 0, sizeof r.info);
    CapturedOutput cap;
    r.status = ReadImage(path.c_str(), &r.info, &r.buffer);
    cap.finish();
    r.out = cap.out();
    return r;
}

int write_image(const std::string& path, const GeoTiffInfo& info, const float* buffer,
                std::string* err = nullptr) {
    CapturedOutput cap;
    int status = WriteImage(path.c_str(), info, buffer);
    cap.finish();
    if (err) *err = cap.err();
    return status;
}

void expect_same_bits(const float* got, const std::vector<float>& want) {
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(float_bits(got[i]), float_bits(want[i])) << "sample " << i;
    }
}

// Same keys, in the same order, with the same types, counts and values.
void expect_same_keys(const GeoKeyDirectory& got, const GeoKeyDirectory& want) {
    for (int k = 0; k < 3; k++) EXPECT_EQ(got.Version[k], want.Version[k]) << "version " << k;
    EXPECT_EQ(got.Incomplete, want.Incomplete);
    ASSERT_EQ(got.KeyCount, want.KeyCount);
    for (uint32_t k = 0; k < want.KeyCount; k++) {
        const GeoKeyEntry& g = got.Keys[k];
        const GeoKeyEntry& w = want.Keys[k];
        EXPECT_EQ(g.Id, w.Id) << "key " << k;
        EXPECT_EQ(g.Type, w.Type) << "key " << w.Id;
        ASSERT_EQ(g.Count, w.Count) << "key " << w.Id;
        for (uint32_t v = 0; v < w.Count; v++) {
            if (w.Type == GEOKEY_SHORT) {
                EXPECT_EQ(got.Shorts[g.Offset + v], want.Shorts[w.Offset + v]) << w.Id;
            } else if (w.Type == GEOKEY_DOUBLE) {
                EXPECT_EQ(got.Doubles[g.Offset + v], want.Doubles[w.Offset + v]) << w.Id;
            } else {
                EXPECT_EQ(got.Ascii[g.Offset + v], want.Ascii[w.Offset + v]) << w.Id;
            }
        }
    }
}

struct RoundTripCase {
    const char* name;
    uint16_t spp;
    uint16_t planar;
    uint16_t compression;
    bool bigtiff = false;  // the input; every output here is small enough for a classic TIFF
};

// The TIFF version of a file's header: 42 classic, 43 BigTIFF.
int tiff_version(const std::string& path) {
    const std::string head = read_file(path).substr(0, 4);
    if (head.size() < 4) return -1;
    const unsigned b2 = static_cast<unsigned char>(head[2]);
    const unsigned b3 = static_cast<unsigned char>(head[3]);
    return head.compare(0, 2, "II") == 0 ? static_cast<int>(b2 | b3 << 8)
                                         : static_cast<int>(b2 << 8 | b3);
}

TEST(WriteImage, RoundTripGivesBackRecordAndEverySampleBit) {
    const RoundTripCase cases[] = {
        {"flt", 1, 1, 1},
        {"flt_lzw", 1, 1, 5},
        {"fcx", 2, 1, 1},
        {"fcx_deflate", 2, 1, 8},
        {"rmg", 2, 2, 1},
        {"rmg_lzw", 2, 2, 5},
        {"flt_from_bigtiff", 1, 1, 1, true},
        {"rmg_lzw_from_bigtiff", 2, 2, 5, true},
    };
    TempDir dir;
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t w = 4, h = 3, n = w * h * c.spp;
        TiffSpec spec;
        spec.width = w;
        spec.height = h;
        spec.samples_per_pixel = c.spp;
        spec.planar = c.planar;
        spec.compression = c.compression;
        spec.rows_per_strip = 2;
        spec.bigtiff = c.bigtiff;
        if (c.spp == 2) spec.extra_samples = {2};  // unassociated alpha: a value other than 0
        std::vector<float> file = awkward_values(n);
        std::string in = dir.file(std::string(c.name) + "_in.tif");
        std::string out = dir.file(std::string(c.name) + "_out.tif");
        ASSERT_TRUE(write_tiff(in, spec, file));

        Read first = read_image(in);
        ASSERT_EQ(first.status, 0) << first.out;
        // The buffer layout of the file order: RMG lines join plane 0 and plane 1.
        std::vector<float> want(n);
        for (size_t l = 0; l < h; l++) {
            for (size_t k = 0; k < c.spp * w; k++) {
                want[l * c.spp * w + k] =
                    c.planar == 2 ? file[(k / w) * w * h + l * w + k % w] : file[l * c.spp * w + k];
            }
        }
        expect_same_bits(first.buffer, want);

        ASSERT_EQ(write_image(out, first.info, first.buffer), 0);
        expect_same_bits(first.buffer, want);  // the caller's buffer is not changed
        EXPECT_EQ(tiff_version(in), c.bigtiff ? 43 : 42);
        EXPECT_EQ(tiff_version(out), 42);

        Read second = read_image(out);
        ASSERT_EQ(second.status, 0) << second.out;
        EXPECT_EQ(second.info.Width, w);
        EXPECT_EQ(second.info.Height, h);
        EXPECT_EQ(second.info.OriginX, 130.0);
        EXPECT_EQ(second.info.OriginY, 35.0);
        EXPECT_EQ(second.info.PixelSizeX, 0.001);
        EXPECT_EQ(second.info.PixelSizeY, -0.002);
        EXPECT_EQ(second.info.PlanarConfig, c.planar);
        EXPECT_EQ(second.info.ExtraSamplesCount, c.spp - 1);
        if (c.spp == 2) {
            EXPECT_EQ(second.info.ExtraSamples[0], 2);
        }
        EXPECT_EQ(second.info.Compression, c.compression);
        EXPECT_EQ(second.info.RowsPerStrip, 2u);
        EXPECT_EQ(second.info.ModelType, 2);
        EXPECT_EQ(second.info.RasterType, 1);
        EXPECT_EQ(second.info.GeographicType, 4326);
        EXPECT_EQ(second.info.GeogGeodeticDatum, 6326);
        EXPECT_EQ(second.info.GeogLinearUnits, 9001);
        EXPECT_EQ(second.info.GeogAngularUnits, 9102);
        EXPECT_EQ(second.info.GeogEllipsoid, 7030);
        EXPECT_EQ(second.info.GeogSemiMajorAxis, 6378137.0);
        EXPECT_EQ(second.info.GeogInvFlattening, 298.257223563);
        EXPECT_STREQ(second.info.Citation, "fixture citation");
        EXPECT_STREQ(second.info.GeogCitation, "WGS 84");
        EXPECT_EQ(second.info.GeoKeys.KeyCount, 11u);
        expect_same_keys(second.info.GeoKeys, first.info.GeoKeys);
        expect_same_bits(second.buffer, want);

        // An independent reader sees the file in the input's own order.
        TiffContents got;
        ASSERT_TRUE(read_tiff(out, &got));
        ASSERT_EQ(got.samples.size(), n);
        for (size_t i = 0; i < n; i++)
            EXPECT_EQ(float_bits(got.samples[i]), float_bits(file[i])) << i;
        EXPECT_EQ(got.key_count, 9);
        EXPECT_TRUE(got.has_citation);
        free(first.buffer);
        free(second.buffer);
    }
}

// A BigTIFF exactly when the output may not fit a classic TIFF: its samples
// over 4,200,000,000 bytes, with what its codec may add to data it cannot
// compress, or its strip tables past 4 GiB.
struct BigTiffCase {
    uint32_t width;
    uint32_t height;
    uint16_t extra_samples;  // 1: two components a pixel
    uint16_t compression;
    uint32_t rows_per_strip;
    bool bigtiff;
};

TEST(WriteImage, BigTiffOnlyBeyondTheClassicLimit) {
    const uint16_t none = COMPRESSION_NONE;
    const uint32_t one_strip = UINT32_MAX;
    const BigTiffCase cases[] = {
        {35000, 30000, 0, none, 1, false},  // 4,200,000,000 bytes
        {35001, 30000, 0, none, 1, true},
        {30000, 35001, 0, none, 1, true},
        {35000, 15000, 1, none, 1, false},
        {35001, 15000, 1, none, 1, true},
        {35000, 30000, 0, none, one_strip, false},
        {3, 2, 0, none, 1, false},
        {UINT32_MAX, UINT32_MAX, 1, none, 1, true},  // no wrap-around in the product
        // LZW may take 151 % of data it cannot compress: 2,781,456,953 bytes of
        // samples may come to 4.2e9.
        {1000, 695364, 0, COMPRESSION_LZW, one_strip, false},  // 2,781,456,000 bytes
        {1000, 695365, 0, COMPRESSION_LZW, one_strip, true},
        {32400, 32400, 0, COMPRESSION_LZW, 1, true},             // 4.199e9 bytes, 6.3e9 as LZW
        {32400, 32000, 0, COMPRESSION_ADOBE_DEFLATE, 1, false},  // 4,147,200,000 bytes
        {35000, 30000, 0, COMPRESSION_ADOBE_DEFLATE, 1, true},   // 1 % more
        {35000, 30000, 0, COMPRESSION_ZSTD, 1, true},
        {1000, 695365, 0, COMPRESSION_CCITTRLE, 1, true},  // a codec not listed counts as LZW
        // One-pixel lines: 2.1 GB of samples, but 4.2 GB of strip tables.
        {1, 525000000, 0, none, 1, true},
        {1, 525000000, 0, none, 1000, false},
    };
    for (const BigTiffCase& c : cases) {
        GeoTiffInfo info;
        memset(&info, 0, sizeof info);
        info.Width = c.width;
        info.Height = c.height;
        info.SamplesPerPixel = 1 + c.extra_samples;
        info.ExtraSamplesCount = c.extra_samples;
        info.Compression = c.compression;
        info.RowsPerStrip = c.rows_per_strip;
        info.PlanarConfig = PLANARCONFIG_CONTIG;
        EXPECT_EQ(OutputNeedsBigTiff(info), c.bigtiff)
            << c.width << " x " << c.height << " x " << 1 + c.extra_samples << ", compression "
            << c.compression << ", " << c.rows_per_strip << " rows a strip";
    }
}

TEST(WriteImage, WritesExactlyTheCarriedTags) {
    TempDir dir;
    TiffSpec spec;
    spec.compression = 5;
    spec.predictor = 2;
    spec.rows_per_strip = 70000;
    // Tie point at raster (10, 20): written back at (0, 0) with the origin of pixel (0, 0).
    spec.tiepoint = {10, 20, 0, 135.0, 30.0, 7.0};
    spec.scale = {0.5, 0.25, 3.0};
    std::string in = dir.file("flt_lzw_pred2_3x2.tif");
    std::string out = dir.file("out.tif");
    ASSERT_TRUE(write_tiff(in, spec, awkward_values(6)));

    Read r = read_image(in);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(write_image(out, r.info, r.buffer), 0);

    TiffContents got;
    ASSERT_TRUE(read_tiff(out, &got));
    EXPECT_EQ(got.width, 3u);
    EXPECT_EQ(got.height, 2u);
    EXPECT_EQ(got.compression, 5);
    EXPECT_TRUE(got.has_predictor);
    EXPECT_EQ(got.predictor, 2);
    EXPECT_EQ(got.rows_per_strip, 70000u);
    EXPECT_EQ(got.bits, 32);
    EXPECT_EQ(got.sample_format, 3);
    EXPECT_EQ(got.spp, 1);
    EXPECT_EQ(got.orientation, 1);
    EXPECT_TRUE(got.extra_samples.empty());
    EXPECT_EQ(got.tiepoint, (std::vector<double>{0, 0, 0, 130.0, 35.0, 0}));
    EXPECT_EQ(got.scale, (std::vector<double>{0.5, 0.25, 0}));
    EXPECT_EQ(got.key_count, 9);
    EXPECT_TRUE(got.has_citation);
    free(r.buffer);
}

TEST(WriteImage, OutputMayBeTheInputFile) {
    TempDir dir;
    TiffSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.compression = 8;
    std::string path = dir.file("flt_deflate_40x30.tif");
    std::vector<float> file(40 * 30);
    for (size_t i = 0; i < file.size(); i++) file[i] = static_cast<float>(i % 7) + 0.5f;
    ASSERT_TRUE(write_tiff(path, spec, file));

    Read r = read_image(path);
    ASSERT_EQ(r.status, 0) << r.out;
    for (size_t i = 0; i < file.size(); i++) r.buffer[i] *= 2.0f;
    ASSERT_EQ(write_image(path, r.info, r.buffer), 0);
    free(r.buffer);

    Read back = read_image(path);
    ASSERT_EQ(back.status, 0) << back.out;
    for (size_t i = 0; i < file.size(); i++) EXPECT_EQ(back.buffer[i], file[i] * 2.0f) << i;
    free(back.buffer);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"flt_deflate_40x30.tif"});
}

// A record as ReadImage gives it for a 3x2 single-band file, built by hand.
GeoTiffInfo hand_record() {
    GeoTiffInfo info;
    memset(&info, 0, sizeof info);
    info.OriginX = 130.0;
    info.OriginY = 35.0;
    info.PixelSizeX = 0.001;
    info.PixelSizeY = -0.002;
    info.Width = 3;
    info.Height = 2;
    info.SamplesPerPixel = 1;
    info.BitsPerSample = 32;
    info.Photometric = 1;
    info.FillOrder = 1;
    info.Compression = 1;
    info.Orientation = 1;
    info.ResolutionUnit = 2;
    info.PlanarConfig = 1;
    info.RowsPerStrip = 1;
    info.SampleFormat = 3;
    return info;
}

TEST(WriteImage, FolderThatDoesNotExistGivesMinusOne) {
    TempDir dir;
    std::vector<float> buffer(6, 1.0f);
    std::string err;
    EXPECT_EQ(write_image(dir.file("no_such_folder/out.tif"), hand_record(), buffer.data(), &err),
              -1);
    EXPECT_NE(err, "");
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(WriteImage, RefusedScanlinesGiveMinusOneAndKeepTheOldFile) {
    TempDir dir;
    std::string out = dir.file("out.tif");
    write_file(out, "previous contents");
    // libtiff's JPEG codec takes 8- and 12-bit samples only: every line fails.
    GeoTiffInfo info = hand_record();
    info.Compression = 7;
    std::vector<float> buffer(6, 1.0f);
    std::string err;
    EXPECT_EQ(write_image(out, info, buffer.data(), &err), -1);
    EXPECT_NE(err.find("WriteImage: failed in WriteScanline"), std::string::npos) << err;
    EXPECT_EQ(read_file(out), "previous contents");
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.tif"});
}

TEST(WriteImage, ReplacesExistingFileAndLeavesNoTemporary) {
    TempDir dir;
    std::string out = dir.file("out.tif");
    write_file(out, std::string(100000, 'x'));
    std::vector<float> buffer = awkward_values(6);
    ASSERT_EQ(write_image(out, hand_record(), buffer.data()), 0);
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.tif"});
    TiffContents got;
    ASSERT_TRUE(read_tiff(out, &got));
    ASSERT_EQ(got.samples.size(), 6u);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(float_bits(got.samples[i]), float_bits(buffer[i])) << i;
}

}  // namespace
