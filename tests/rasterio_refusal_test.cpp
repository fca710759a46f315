// ReadImage on georeferencing that places no pixel and on key directories
// libgeotiff refuses; FileOpenSeekable on streams that cannot be rewound.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rasterio.h"
#include "testsupport.h"

using testsupport::CapturedOutput;
using testsupport::TempDir;
using testsupport::TiffSpec;
using testsupport::write_tiff;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const char* const kBadScale =
    "INVALID GEOREFERENCE (ModelPixelScaleTag MUST BE POSITIVE AND FINITE)\n";
const char* const kBadTie = "INVALID GEOREFERENCE (ModelTiepointTag MUST GIVE A FINITE ORIGIN)\n";

struct GeorefCase {
    const char* name;
    std::vector<double> tiepoint;
    std::vector<double> scale;
    const char* out;  // "" for a file that is read
};

const GeorefCase kGeoref[] = {
    {"usual", {0, 0, 0, 130.0, 35.0, 0}, {0.001, 0.002, 0}, ""},
    {"tie_away_from_first_pixel", {10, 20, 0, 130.0, 35.0, 0}, {0.5, 0.25, 0}, ""},
    {"scale_x_zero", {0, 0, 0, 130.0, 35.0, 0}, {0.0, 0.002, 0}, kBadScale},
    {"scale_y_zero", {0, 0, 0, 130.0, 35.0, 0}, {0.001, 0.0, 0}, kBadScale},
    // The output would carry |scale| and so come back flipped.
    {"scale_x_negative", {0, 0, 0, 130.0, 35.0, 0}, {-0.001, 0.002, 0}, kBadScale},
    {"scale_y_negative", {0, 0, 0, 130.0, 35.0, 0}, {0.001, -0.002, 0}, kBadScale},
    {"scale_x_nan", {0, 0, 0, 130.0, 35.0, 0}, {kNaN, 0.002, 0}, kBadScale},
    {"scale_y_inf", {0, 0, 0, 130.0, 35.0, 0}, {0.001, kInf, 0}, kBadScale},
    {"scale_x_minus_inf", {0, 0, 0, 130.0, 35.0, 0}, {-kInf, 0.002, 0}, kBadScale},
    {"tie_x_nan", {0, 0, 0, kNaN, 35.0, 0}, {0.001, 0.002, 0}, kBadTie},
    {"tie_y_inf", {0, 0, 0, 130.0, kInf, 0}, {0.001, 0.002, 0}, kBadTie},
    {"tie_raster_i_nan", {kNaN, 0, 0, 130.0, 35.0, 0}, {0.001, 0.002, 0}, kBadTie},
    {"tie_raster_j_inf", {0, kInf, 0, 130.0, 35.0, 0}, {0.001, 0.002, 0}, kBadTie},
    // Finite values whose origin overflows.
    {"origin_overflows", {1e308, 0, 0, 130.0, 35.0, 0}, {10.0, 0.002, 0}, kBadTie},
    // The model Z and the third scale value are not used.
    {"tie_z_and_scale_z_nan", {0, 0, kNaN, 130.0, 35.0, kNaN}, {0.001, 0.002, kNaN}, ""},
};

TEST(ReadImageGeoref, RefusesScalesAndTiePointsThatPlaceNoPixel) {
    TempDir dir;
    for (const GeorefCase& c : kGeoref) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.tiepoint = c.tiepoint;
        spec.scale = c.scale;
        const std::string path = dir.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(write_tiff(path, spec, std::vector<float>(6, 1.5f)));

        GeoTiffInfo info;
        memset(&info, 0, sizeof info);
        float* buffer = nullptr;
        CapturedOutput cap;
        const int status = ReadImage(path.c_str(), &info, &buffer);
        cap.finish();
        EXPECT_EQ(cap.out(), c.out);
        EXPECT_EQ(cap.err(), "");
        if (c.out[0] == '\0') {
            EXPECT_EQ(status, 0);
            EXPECT_NE(buffer, nullptr);
            EXPECT_TRUE(std::isfinite(info.OriginX) && std::isfinite(info.OriginY));
        } else {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(buffer, nullptr);
        }
        free(buffer);
    }
}

TEST(ReadImageGeoref, KeyDirectoryLibgeotiffRefusesIsReported) {
    TempDir dir;
    const std::string good = dir.file("keys_v1.tif");
    const std::string bad = dir.file("keys_v9.tif");
    ASSERT_TRUE(testsupport::write_tiff_key_version(good, 1));
    ASSERT_TRUE(testsupport::write_tiff_key_version(bad, 9));
    for (const std::string& path : {good, bad}) {
        GeoTiffInfo info;
        memset(&info, 0, sizeof info);
        float* buffer = nullptr;
        CapturedOutput cap;
        const int status = ReadImage(path.c_str(), &info, &buffer);
        cap.finish();
        if (path == good) {
            EXPECT_EQ(status, 0) << cap.out() << cap.err();
            EXPECT_EQ(info.ModelType, 2);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(cap.out(), "");
            EXPECT_EQ(cap.err(), bad + ": cannot load the GeoTIFF key directory\n");
            EXPECT_EQ(buffer, nullptr);
        }
        free(buffer);
    }
}

// Everything a stream gives, read through the two passes a reader makes.
std::string read_twice(FILE* fp) {
    std::string first, second;
    for (int c; (c = getc(fp)) != EOF;) first += static_cast<char>(c);
    rewind(fp);
    for (int c; (c = getc(fp)) != EOF;) second += static_cast<char>(c);
    EXPECT_EQ(first, second);
    return second;
}

// A pipe already holding text and closed for writing, named by its /dev/fd path.
struct FilledPipe {
    int fds[2] = {-1, -1};
    explicit FilledPipe(const std::string& text) {
        if (pipe(fds) != 0) return;
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fds[1]);
        fds[1] = -1;
    }
    ~FilledPipe() {
        if (fds[0] >= 0) close(fds[0]);
    }
    std::string path() const { return "/dev/fd/" + std::to_string(fds[0]); }
};

TEST(FileOpenSeekable, StreamsAreReadOnceIntoARewindableCopy) {
    TempDir dir;
    const std::string text = "# list\n130.5 35.25 a\n131 34 b\n";
    testsupport::write_file(dir.file("list.txt"), text);
    struct Row {
        const char* name;
        std::string path;
        uint64_t cap;
        std::string content;  // what both passes read
        std::string err;
    };
    FilledPipe at_cap(text), past_cap(text), empty("");
    const std::vector<Row> rows = {
        // A regular file is opened as it is, whatever the cap.
        {"regular_file", dir.file("list.txt"), 1, text, ""},
        {"pipe_exactly_at_cap", at_cap.path(), text.size(), text, ""},
        {"empty_pipe", empty.path(), 16, "", ""},
        {"pipe_past_cap", past_cap.path(), text.size() - 1, "",
         "File Read Error : " + past_cap.path() + " (not a regular file, and longer than " +
             std::to_string(text.size() - 1) + " bytes)\n"},
        {"endless_device", "/dev/zero", 1 << 20, "",
         "File Read Error : /dev/zero (not a regular file, and longer than 1048576 bytes)\n"},
        {"folder", dir.path(), 1 << 20, "",
         "File Read Error : " + dir.path() + " (Is a directory)\n"},
        {"missing", dir.file("absent.txt"), 16, "",
         "File Open Error : " + dir.file("absent.txt") + "\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CapturedOutput cap;
        FileGuard fp(FileOpenSeekable(r.path.c_str(), r.cap));
        cap.finish();
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(cap.err(), r.err);
        EXPECT_EQ(fp != nullptr, r.err.empty());
        // Only where a stream is expected: a broken copy of /dev/zero never ends.
        if (fp && r.err.empty()) {
            EXPECT_EQ(read_twice(fp.get()), r.content);
        }
    }
}

}  // namespace
