// libFuzzer target: read_ipar on an arbitrary .ipar file.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "ipar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_input::scratch_path("image.raw.ipar");
    fuzz_input::write_bytes(path, data, size);
    static GridRecord grid;
    read_ipar(path.c_str(), &grid);
    return 0;
}
