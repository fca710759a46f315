// Regression cases found by fuzzing the sitepick readers: each saved input must give a clean
// failure.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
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
    const char* err_tail;  // all of standard error after the raw file's path
};

// Reads the image in a child process whose address space is capped at 1 GB
// (left open under AddressSanitizer, which reserves far more), so that taking
// memory for what the .ipar merely claims shows as an allocation failure.
bool raw_read_matches(const std::string& image, const char* err_tail) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit cap = {1ull << 30, 1ull << 30};
        setrlimit(RLIMIT_AS, &cap);
#endif
        GridRecord grid;
        if (read_ipar((image + ".ipar").c_str(), &grid) != 0) _exit(2);
        bool ok = false;
        {
            testsupport::CapturedOutput captured;
            float* buffer = read_raw_image(grid, image.c_str());
            captured.finish();
            ok = buffer == nullptr && captured.err() == image + err_tail;
        }
        _exit(ok ? 0 : 1);
    }
    int wstatus = 0;
    return waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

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
        EXPECT_TRUE(raw_read_matches(image, c.err_tail)) << c.file;
    }
}

}  // namespace
