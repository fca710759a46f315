// Regression cases found by fuzzing ReadImage: each saved TIFF must give a clean failure.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "rasterio.h"
#include "testsupport.h"

namespace {

struct RegressCase {
    const char* file;      // under tests/data/regress
    int status;
    const char* out;       // all of standard output
};

std::string regress_path(const char* name) {
    const char* dir = getenv("TEST_DATA_DIR");
    return std::string(dir ? dir : "tests/data") + "/regress/" + name;
}

TEST(RasterioRegress, SavedFuzzInputsFailCleanly) {
    const RegressCase cases[] = {
        // 100000 x 100000 uncompressed with no pixel data: the buffer was taken
        // whole (40 GB) before the first line was read.
        {"readimage_huge_claimed_size.tif", -1, "[ERROR] read geotiff error happened.\n"},
    };
    for (const RegressCase& c : cases) {
        GeoTiffInfo info;
        float* buffer = nullptr;
        testsupport::CapturedOutput captured;
        const int status = ReadImage(regress_path(c.file).c_str(), &info, &buffer);
        captured.finish();
        EXPECT_EQ(status, c.status) << c.file;
        EXPECT_EQ(buffer, nullptr) << c.file;
        EXPECT_EQ(captured.out(), c.out) << c.file;
        free(buffer);
    }
}

}  // namespace
