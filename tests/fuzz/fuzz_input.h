// Writes a fuzz input to a scratch file, since every reader takes a path.
#ifndef TESTS_FUZZ_FUZZ_INPUT_H
#define TESTS_FUZZ_FUZZ_INPUT_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_input {

// A file name in $TMPDIR (or /tmp), unique to this process, ending in suffix.
inline std::string scratch_path(const char* suffix) {
    const char* dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_" +
                       std::to_string(static_cast<long>(getpid())) + "_" + suffix;
    return path;
}

// Replaces the file's contents with size bytes; aborts when it cannot, since
// a target that silently reads stale data would fuzz nothing.
inline void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* fp = fopen(path.c_str(), "wb");
    if (fp == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, fp) != size) abort();
    if (fclose(fp) != 0) abort();
}

}  // namespace fuzz_input

#endif
