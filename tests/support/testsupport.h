// Test helpers: scratch folders, running programs as processes, and GeoTIFF
// fixtures written with libtiff and libgeotiff directly.
#ifndef TESTS_TESTSUPPORT_H
#define TESTS_TESTSUPPORT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct tiff;   // TIFF
struct gtiff;  // GTIF

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int status = -1000;  // exit status (0..255), or -signal when killed
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs exe with args (argv[0] is exe), no stdin, in cwd when not empty.
// env entries "NAME=VALUE" are added to the environment.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& cwd = "", const std::vector<std::string>& env = {});

// One row of a command-line table. In args, stdout and stderr, "{dir}" is
// replaced by the scratch folder. An expected text starting with "~" only has
// to occur in the stream; otherwise the stream must match exactly.
struct CliCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> must_exist;
    std::vector<std::string> must_not_exist;
};

// Runs every row (each in the given folder, after setup() when given) and
// reports each mismatch as a gtest failure naming the row.
void run_cli_table(const std::string& exe, const std::vector<CliCase>& cases,
                   const std::string& dir, void (*setup)(const std::string& dir) = nullptr);

std::string replace_all(std::string text, const std::string& from, const std::string& to);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);

// How a fixture GeoTIFF is laid out. Zero-valued tags are left out of the file
// where noted, so missing-tag cases can be built.
struct TiffSpec {
    uint32_t width = 3;
    uint32_t height = 2;
    uint16_t samples_per_pixel = 1;
    std::vector<uint16_t> extra_samples;  // ExtraSamples values; empty: no tag
    uint16_t planar = 1;                  // 1 contiguous, 2 separate
    uint16_t compression = 1;             // 1 none, 5 LZW, 8 Deflate (Adobe)
    uint16_t predictor = 0;               // 0: no tag; 1, 2 or 3
    bool bigtiff = false;
    bool tiled = false;        // 16x16 tiles
    uint16_t orientation = 1;  // 0: no tag
    uint16_t bits = 32;
    uint16_t sample_format = 3;                                // 0: no tag
    uint32_t rows_per_strip = 0;                               // 0: one row per strip
    std::vector<double> tiepoint = {0, 0, 0, 130.0, 35.0, 0};  // empty: no tag
    std::vector<double> scale = {0.001, 0.002, 0};             // empty: no tag
    bool geokeys = true;  // write the nine geographic keys and citations
};

// Writes a fixture. samples hold the pixel data in the file's own order:
// for planar 1 each line is width*spp values; for planar 2 all of plane 0
// then all of plane 1. For bits 64 the values are written as doubles; for
// sample format 1/2 they are converted to 32-bit integers. Returns success.
bool write_tiff(const std::string& path, const TiffSpec& spec, const std::vector<float>& samples);

// What an independent read of a written GeoTIFF finds.
struct TiffContents {
    uint32_t width = 0, height = 0;
    uint16_t spp = 0, bits = 0, sample_format = 0, planar = 0, compression = 0;
    uint16_t orientation = 0, photometric = 0, predictor = 0;
    bool has_predictor = false;  // libtiff reports 1 (none) for LZW/Deflate without the tag
    uint32_t rows_per_strip = 0;
    std::vector<uint16_t> extra_samples;
    std::vector<double> tiepoint, scale;
    // geokeys: -1 when missing
    int model_type = -1, raster_type = -1, geographic_type = -1, angular_units = -1,
        linear_units = -1, datum = -1, ellipsoid = -1;
    double semi_major = -1, inv_flattening = -1;
    bool has_citation = false;
    int key_count = 0;
    std::vector<float> samples;  // file order, as for write_tiff
};

// Reads a GeoTIFF with libtiff/libgeotiff directly. Returns success.
bool read_tiff(const std::string& path, TiffContents* out);

// GTIFFree for a key handle read from the open file tif. libgeotiff 1.7's own
// frees the texts of the keys in its first 99 slots only; later ASCII keys are
// deleted first, the last one first, so that every text is freed once.
void free_key_handle(struct tiff* tif, struct gtiff* gtif);

// Captures what this process writes on file descriptors 1 and 2 from
// construction until finish() (or destruction), e.g. around one in-process call.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Restores the streams; out() and err() then hold what was written.
    void finish();
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    TempDir dir_;
    int saved_out_ = -1, saved_err_ = -1;
    std::string out_, err_;
};

struct Streams {
    std::string out;
    std::string err;
};

// Runs body with standard output and standard error captured.
Streams capture(const std::function<void()>& body);

// Bit pattern of a float, for exact comparisons that tell -0 from +0 and keep NaN.
uint32_t float_bits(float v);

// Full path of a program found on PATH, or "" when there is none.
std::string find_program(const std::string& name);

// Writes a 3x2 Float32 GeoTIFF at (130, 35) whose key directory declares the
// given version and holds GTModelTypeGeoKey 2; libgeotiff refuses any version
// but 1. Returns success.
bool write_tiff_key_version(const std::string& path, uint16_t version);

}  // namespace testsupport

#endif
