// libFuzzer target: load_siteinfo on an arbitrary point list.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_input::scratch_path("points.txt");
    fuzz_input::write_bytes(path, data, size);
    std::vector<SitePoint> points;
    const int n = load_siteinfo(path.c_str(), &points);
    // A success must account for every record it returns.
    if (n > 0 && points.size() != static_cast<size_t>(n)) __builtin_trap();
    return 0;
}
