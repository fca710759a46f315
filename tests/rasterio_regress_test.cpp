// Regression cases found by fuzzing ReadImage: each saved TIFF must give a clean failure.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rasterio.h"
#include "testsupport.h"

namespace {

struct RegressCase {
    const char* file;  // under tests/data/regress
    int status;
    const char* out;  // all of standard output
};

std::string regress_path(const char* name) {
    const char* dir = getenv("TEST_DATA_DIR");
    return std::string(dir ? dir : "tests/data") + "/regress/" + name;
}

// Reads the file in a child process whose address space is capped at 1 GB
// (left open under AddressSanitizer, which reserves far more), so that taking
// memory for what a header merely claims shows as an allocation failure.
// Returns whether the read came out as the case says.
bool read_matches(const RegressCase& c) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit cap = {1ull << 30, 1ull << 30};
        setrlimit(RLIMIT_AS, &cap);
#endif
        bool ok = false;
        {
            GeoTiffInfo info;
            float* buffer = nullptr;
            testsupport::CapturedOutput captured;
            const int status = ReadImage(regress_path(c.file).c_str(), &info, &buffer);
            captured.finish();
            ok = status == c.status && buffer == nullptr && captured.out() == c.out;
        }
        _exit(ok ? 0 : 1);
    }
    int wstatus = 0;
    return waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

TEST(RasterioRegress, SavedFuzzInputsFailCleanly) {
    const RegressCase cases[] = {
        // 100000 x 100000 uncompressed with no pixel data: the buffer was taken
        // whole (40 GB) before the first line was read.
        {"readimage_huge_claimed_size.tif", -1, "[ERROR] read geotiff error happened.\n"},
        // One line of 2^30 floats with a few bytes of data, uncompressed and LZW:
        // the 4 GB line was taken before any of it was decoded.
        {"readimage_huge_width.tif", -1, "[ERROR] read geotiff error happened.\n"},
        {"readimage_huge_width_lzw.tif", -1, "[ERROR] read geotiff error happened.\n"},
    };
    for (const RegressCase& c : cases) EXPECT_TRUE(read_matches(c)) << c.file;
}

// A compressed line longer than the first decoding probe still reads whole and exact.
TEST(RasterioRegress, WideCompressedLinesReadExactly) {
    testsupport::TempDir dir;
    for (uint16_t compression : {1, 5, 8}) {
        testsupport::TiffSpec spec;
        spec.width = 700000;
        spec.height = 2;
        spec.compression = compression;
        spec.rows_per_strip = 1;
        std::vector<float> samples(static_cast<size_t>(spec.width) * spec.height);
        for (size_t k = 0; k < samples.size(); k++)
            samples[k] = static_cast<float>(k % 1009) - 7.5f;
        const std::string path = dir.file("wide" + std::to_string(compression) + ".tif");
        ASSERT_TRUE(testsupport::write_tiff(path, spec, samples));
        GeoTiffInfo info;
        float* buffer = nullptr;
        ASSERT_EQ(ReadImage(path.c_str(), &info, &buffer), 0) << compression;
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), buffer)) << compression;
        free(buffer);
    }
}

}  // namespace
