// libFuzzer target: ReadImage on arbitrary TIFF bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "rasterio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_input::scratch_path("image.tif");
    fuzz_input::write_bytes(path, data, size);
    static GeoTiffInfo info;
    float* buffer = nullptr;
    const int status = ReadImage(path.c_str(), &info, &buffer);
    // Only a success hands over a buffer; the program keeps it until it exits.
    if (status != 0 && buffer != nullptr) __builtin_trap();
    free(buffer);
    return 0;
}
