// libFuzzer target: read_ipar, then the grid check, on an arbitrary .ipar file.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "ipar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_input::scratch_path("image.raw.ipar");
    fuzz_input::write_bytes(path, data, size);
    static GridRecord grid;
    IparKeyLines key_lines;
    if (read_ipar(path.c_str(), &grid, &key_lines) != 0) return 0;
    check_ipar_grid(path.c_str(), grid, key_lines);
    return 0;
}
