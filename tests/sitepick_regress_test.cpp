// Regression cases found by fuzzing the sitepick readers: each saved input must give a clean failure.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ipar.h"
#include "raw_image.h"
#include "testsupport.h"

namespace {

std::string regress_path(const char* name) {
    const char* dir = getenv("TEST_DATA_DIR");
    return std::string(dir ? dir : "tests/data") + "/regress/" + name;
}

struct RawCase {
    const char* file;      // .ipar text, a NUL byte, then the raw image bytes
    const char* err_tail;  // end of standard error after the raw file's path
};

TEST(SitepickRegress, SavedRawImageInputsFailCleanly) {
    const RawCase cases[] = {
        // 46340 x 46340 FLT claimed by four bytes: the 8.6 GB buffer was taken
        // before the file's length was known.
        {"raw_image_huge_claimed_size.bin", ": read error happened.\n"},
    };
    testsupport::TempDir dir;
    const std::string image = dir.file("image.raw");
    for (const RawCase& c : cases) {
        const std::string input = testsupport::read_file(regress_path(c.file));
        const size_t nul = input.find('\0');
        ASSERT_NE(nul, std::string::npos) << c.file;
        testsupport::write_file(image + ".ipar", input.substr(0, nul));
        testsupport::write_file(image, input.substr(nul + 1));
        GridRecord grid;
        ASSERT_EQ(read_ipar((image + ".ipar").c_str(), &grid), 0) << c.file;
        testsupport::CapturedOutput captured;
        float* buffer = read_raw_image(grid, image.c_str());
        captured.finish();
        EXPECT_EQ(buffer, nullptr) << c.file;
        EXPECT_EQ(captured.err(), image + c.err_tail) << c.file;
        free(buffer);
    }
}

}  // namespace
