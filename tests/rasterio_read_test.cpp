// ReadImage: the Float32 GeoTIFF layouts it reads and the files it refuses.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rasterio.h"
#include "testsupport.h"

using testsupport::CapturedOutput;
using testsupport::float_bits;
using testsupport::TempDir;
using testsupport::TiffSpec;
using testsupport::write_tiff;

namespace {

// Distinct values in file order: plane*1000 + line*10 + position in the line.
std::vector<float> numbered(size_t count_per_plane, size_t planes, size_t per_line) {
    std::vector<float> v;
    for (size_t p = 0; p < planes; p++) {
        for (size_t i = 0; i < count_per_plane; i++) {
            v.push_back(static_cast<float>(p * 1000 + (i / per_line) * 10 + i % per_line) + 0.25f);
        }
    }
    return v;
}

struct ReadOutcome {
    int status;
    std::string out, err;
    GeoTiffInfo info;
    float* buffer;
};

float* const kUntouched = reinterpret_cast<float*>(static_cast<uintptr_t>(0x1234));

ReadOutcome read_image(const std::string& path) {
    ReadOutcome r;
    memset(&r.info, 0, sizeof r.info);
    r.buffer = kUntouched;
    CapturedOutput cap;
    r.status = ReadImage(path.c_str(), &r.info, &r.buffer);
    cap.finish();
    r.out = cap.out();
    r.err = cap.err();
    return r;
}

struct LayoutCase {
    const char* name;
    bool bigtiff;
    uint16_t compression;
    uint16_t predictor;
    uint16_t spp;
    uint16_t planar;
    uint32_t rows_per_strip;
};

// Layouts other tools write: GDAL's defaults, its COMPRESS/PREDICTOR/BIGTIFF
// and INTERLEAVE options, and several lines per strip.
const LayoutCase kLayouts[] = {
    {"plain", false, 1, 0, 1, 1, 0},
    {"bigtiff", true, 1, 0, 1, 1, 0},
    {"lzw", false, 5, 0, 1, 1, 2},
    {"lzw_pred2", false, 5, 2, 1, 1, 2},
    {"lzw_pred3", false, 5, 3, 1, 1, 3},
    {"deflate", false, 8, 0, 1, 1, 2},
    {"deflate_pred2", false, 8, 2, 1, 1, 1},
    {"deflate_pred3_bigtiff", true, 8, 3, 1, 1, 2},
    {"fcx_plain", false, 1, 0, 2, 1, 0},
    {"fcx_lzw_pred3", false, 5, 3, 2, 1, 2},
    {"fcx_deflate_pred2_bigtiff", true, 8, 2, 2, 1, 3},
    {"rmg_plain", false, 1, 0, 2, 2, 0},
    {"rmg_lzw_pred2", false, 5, 2, 2, 2, 2},
    {"rmg_deflate_pred3_bigtiff", true, 8, 3, 2, 2, 3},
};

TEST(ReadImage, ReadsStripedFloat32Layouts) {
    TempDir dir;
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.width = 5;
        spec.height = 3;
        spec.bigtiff = c.bigtiff;
        spec.compression = c.compression;
        spec.predictor = c.predictor;
        spec.samples_per_pixel = c.spp;
        spec.planar = c.planar;
        spec.rows_per_strip = c.rows_per_strip;
        if (c.spp == 2) spec.extra_samples = {0};
        const size_t w = 5, h = 3, comps = c.spp;
        const bool rmg = c.planar == 2;
        std::vector<float> file =
            rmg ? numbered(w * h, 2, w) : numbered(w * h * comps, 1, w * comps);
        std::string path = dir.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(write_tiff(path, spec, file));

        ReadOutcome r = read_image(path);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.info.Width, 5u);
        EXPECT_EQ(r.info.Height, 3u);
        EXPECT_EQ(r.info.ExtraSamplesCount, comps - 1);
        EXPECT_EQ(r.info.PlanarConfig, c.planar);
        EXPECT_EQ(r.info.Compression, c.compression);
        EXPECT_EQ(r.info.OriginX, 130.0);
        EXPECT_EQ(r.info.OriginY, 35.0);
        EXPECT_EQ(r.info.PixelSizeX, 0.001);
        EXPECT_EQ(r.info.PixelSizeY, -0.002);
        ASSERT_NE(r.buffer, kUntouched);
        ASSERT_NE(r.buffer, nullptr);
        // Buffer line l: FLT/FCX the file's scanline; RMG plane-0 line then plane-1 line.
        for (size_t l = 0; l < h; l++) {
            for (size_t k = 0; k < comps * w; k++) {
                float want = rmg ? file[(k / w) * w * h + l * w + k % w] : file[l * comps * w + k];
                EXPECT_EQ(float_bits(r.buffer[l * comps * w + k]), float_bits(want))
                    << "line " << l << " sample " << k;
            }
        }
        free(r.buffer);
    }
}

TEST(ReadImage, FillsTagsGeokeysAndCitations) {
    TempDir dir;
    TiffSpec spec;
    spec.rows_per_strip = 70000;
    std::string path = dir.file("flt_3x2.tif");
    ASSERT_TRUE(write_tiff(path, spec, numbered(6, 1, 3)));

    ReadOutcome r = read_image(path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.info.SamplesPerPixel, 1);
    EXPECT_EQ(r.info.BitsPerSample, 32);
    EXPECT_EQ(r.info.SampleFormat, 3);
    EXPECT_EQ(r.info.Orientation, 1);
    EXPECT_EQ(r.info.Photometric, 1);
    EXPECT_EQ(r.info.RowsPerStrip, 70000u);
    EXPECT_EQ(r.info.ExtraSamplesCount, 0);
    EXPECT_EQ(r.info.ModelType, 2);
    EXPECT_EQ(r.info.RasterType, 1);
    EXPECT_EQ(r.info.GeographicType, 4326);
    EXPECT_EQ(r.info.GeogGeodeticDatum, 6326);
    EXPECT_EQ(r.info.GeogLinearUnits, 9001);
    EXPECT_EQ(r.info.GeogAngularUnits, 9102);
    EXPECT_EQ(r.info.GeogEllipsoid, 7030);
    EXPECT_EQ(r.info.GeogSemiMajorAxis, 6378137.0);
    EXPECT_EQ(r.info.GeogInvFlattening, 298.257223563);
    EXPECT_STREQ(r.info.Citation, "fixture citation");
    EXPECT_STREQ(r.info.GeogCitation, "WGS 84");
    free(r.buffer);
}

TEST(ReadImage, TiePointAwayFromFirstPixelGivesOriginOfPixelZero) {
    TempDir dir;
    TiffSpec spec;
    // Tie point at raster (10, 20); binary-exact steps keep the arithmetic exact.
    spec.tiepoint = {10, 20, 0, 135.0, 30.0, 0};
    spec.scale = {0.5, 0.25, 0};
    std::string path = dir.file("tie_10_20.tif");
    ASSERT_TRUE(write_tiff(path, spec, numbered(6, 1, 3)));

    ReadOutcome r = read_image(path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.info.PixelSizeX, 0.5);
    EXPECT_EQ(r.info.PixelSizeY, -0.25);
    EXPECT_EQ(r.info.OriginX, 130.0);  // 135 - 10 * 0.5
    EXPECT_EQ(r.info.OriginY, 35.0);   // 30 - 20 * -0.25
    free(r.buffer);
}

TEST(ReadImage, FileWithoutOrientationTagIsTopLeft) {
    TempDir dir;
    TiffSpec spec;
    spec.orientation = 0;
    std::string path = dir.file("no_orientation.tif");
    std::vector<float> file = numbered(6, 1, 3);
    ASSERT_TRUE(write_tiff(path, spec, file));

    ReadOutcome r = read_image(path);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.info.Orientation, 1);
    EXPECT_EQ(r.info.PixelSizeY, -0.002);
    ASSERT_NE(r.buffer, kUntouched);
    for (size_t i = 0; i < file.size(); i++)
        EXPECT_EQ(float_bits(r.buffer[i]), float_bits(file[i]));
    free(r.buffer);
}

struct RefusedCase {
    const char* name;
    void (*shape)(TiffSpec*);
    const char* out;
};

const char* const kNotFloat = "INVALID DATA FORMAT (MUST BE FLOAT32)\n";
const char* const kNotTopLeft = "INVALID DATA FORMAT (MUST BE ORIENTATION_TOPLEFT)\n";
const char* const kNoGeoref =
    "INVALID GEOREFERENCE (ModelTiepointTag AND ModelPixelScaleTag REQUIRED)\n";

const RefusedCase kRefused[] = {
    {"uint32", [](TiffSpec* s) { s->sample_format = 1; }, kNotFloat},
    {"int32", [](TiffSpec* s) { s->sample_format = 2; }, kNotFloat},
    {"float64", [](TiffSpec* s) { s->bits = 64; }, kNotFloat},
    {"no_sample_format", [](TiffSpec* s) { s->sample_format = 0; }, kNotFloat},
    {"bottom_left", [](TiffSpec* s) { s->orientation = 4; }, kNotTopLeft},
    {"uint32_bottom_left",
     [](TiffSpec* s) {
         s->sample_format = 1;
         s->orientation = 4;
     },
     kNotFloat},
    {"two_extra_samples",
     [](TiffSpec* s) {
         s->samples_per_pixel = 3;
         s->extra_samples = {0, 0};
     },
     "INVALID NUM OB BAND (MUST BE LESS THAN 2)\n"},
    {"two_samples_no_extra", [](TiffSpec* s) { s->samples_per_pixel = 2; },
     "INVALID NUM OF SAMPLES (SamplesPerPixel 2 WITH 0 EXTRA SAMPLES)\n"},
    {"no_tiepoint", [](TiffSpec* s) { s->tiepoint.clear(); }, kNoGeoref},
    {"no_scale", [](TiffSpec* s) { s->scale.clear(); }, kNoGeoref},
    {"short_tiepoint",
     [](TiffSpec* s) {
         s->tiepoint = {0, 0, 0, 130.0};
     },
     kNoGeoref},
    {"short_scale", [](TiffSpec* s) { s->scale = {0.001}; }, kNoGeoref},
    {"tiled", [](TiffSpec* s) { s->tiled = true; }, "[ERROR] read geotiff error happened.\n"},
};

TEST(ReadImage, RefusesUnusableTiffsWithItsMessage) {
    TempDir dir;
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        c.shape(&spec);
        std::string path = dir.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(
            write_tiff(path, spec, std::vector<float>(3 * 2 * spec.samples_per_pixel, 1.5f)));

        ReadOutcome r = read_image(path);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.buffer, kUntouched);
    }
}

TEST(ReadImage, TiledFileFailsAtFirstLineWithLibraryMessage) {
    TempDir dir;
    TiffSpec spec;
    spec.tiled = true;
    std::string path = dir.file("tiled_3x2.tif");
    ASSERT_TRUE(write_tiff(path, spec, std::vector<float>(6, 2.0f)));

    ReadOutcome r = read_image(path);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "[ERROR] read geotiff error happened.\n");
    EXPECT_NE(r.err, "");         // libtiff's own report
    EXPECT_EQ(r.info.Width, 3u);  // the record was filled before the read
    EXPECT_EQ(r.buffer, kUntouched);
}

TEST(ReadImage, NonTiffFilesGiveOneWithoutOwnMessage) {
    TempDir dir;
    testsupport::write_file(dir.file("points.txt"), "130.0 35.0 site\n");
    testsupport::write_file(dir.file("image.raw"), std::string(64, '\0'));
    const std::string paths[] = {dir.file("points.txt"), dir.file("image.raw"),
                                 dir.file("missing.tif")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ReadOutcome r = read_image(path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.buffer, kUntouched);
        EXPECT_EQ(r.info.Width, 0u);
    }
}

}  // namespace
