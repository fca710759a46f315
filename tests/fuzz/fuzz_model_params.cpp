// libFuzzer target: read_model_params on an arbitrary slopefit or biasgrid file.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "model_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_input::scratch_path("model.par");
    fuzz_input::write_bytes(path, data, size);
    double coef[MODEL_COEF_MAX];
    const int n = read_model_params(path.c_str(), coef, size > 0 && (data[0] & 1));
    // A count is only useful when the array holds it.
    if (n > MODEL_COEF_MAX) __builtin_trap();
    return 0;
}
