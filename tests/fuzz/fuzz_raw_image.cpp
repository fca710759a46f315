// libFuzzer target: read_ipar, then read_raw_image, on an input split at its
// first NUL byte into the .ipar text and the raw image bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "ipar.h"
#include "raw_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string image_path = fuzz_input::scratch_path("image.raw");
    static const std::string ipar_path = image_path + ".ipar";
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t text_size = nul ? static_cast<size_t>(nul - data) : size;
    const size_t raw_offset = nul ? text_size + 1 : size;
    fuzz_input::write_bytes(ipar_path, data, text_size);
    fuzz_input::write_bytes(image_path, data + raw_offset, size - raw_offset);
    static GridRecord grid;
    if (read_ipar(ipar_path.c_str(), &grid) != 0) return 0;
    // The program keeps the buffer until it exits; here it is given back.
    free(read_raw_image(grid, image_path.c_str()));
    return 0;
}
