// Test helpers: scratch folders, program runs and GeoTIFF fixtures.
#include "testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <geotiff.h>
#include <geokeys.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>

namespace testsupport {

// Creates a fresh directory under /tmp with mkdtemp; if that fails, path_ falls back to /tmp
// itself, which the destructor then leaves alone.
TempDir::TempDir() {
    char tmpl[] = "/tmp/insartest.XXXXXX";
    const char* made = mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
}

// Deletes depth-first, contents before the directory, since rmdir removes only empty directories.
// lstat keeps a symlink to a directory from being followed, so the link is unlinked like a file.
// Failures are ignored.
static void remove_tree(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (dir) {
        while (dirent* ent = readdir(dir)) {
            std::string name = ent->d_name;
            if (name == "." || name == "..") continue;
            std::string sub = path + "/" + name;
            struct stat st;
            if (lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                remove_tree(sub);
            } else {
                unlink(sub.c_str());
            }
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

// The /tmp check matches the constructor's fallback, so a failed mkdtemp never leads to deleting
// the shared /tmp tree.
TempDir::~TempDir() {
    if (path_ != "/tmp") remove_tree(path_);
}

// Binary mode keeps the bytes unchanged; a file that cannot be opened yields an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* ent = readdir(dir)) {
        std::string name = ent->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// An empty pattern would match at the same position forever, so the text is returned unchanged.
// Moving past the inserted text keeps a replacement that contains from from being rescanned:
// replacing {dir} with /x/{dir} ends after one pass.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

// Runs exe with args in a child process and waits for it. The child's stdout and stderr go to
// files in a scratch TempDir that are read back after the wait, so output of any size is captured
// without pipes that could fill.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& cwd, const std::vector<std::string>& env) {
    RunResult result;
    TempDir capture;
    std::string out_path = capture.file("stdout");
    std::string err_path = capture.file("stderr");

    // argv holds pointers into argv_store's strings, so argv_store must stay alive until execv,
    // which takes char* pointers and hence the const_cast.
    std::vector<std::string> argv_store;
    argv_store.push_back(exe);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    // In the child, stdin reads /dev/null so a program that reads input sees end of file instead
    // of blocking. Failing to open a file, change directory or exec ends the child with status
    // 127.
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // putenv runs only in the child, so the test process's own environment is unchanged.
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    // A normal exit gives its exit code; death by a signal gives the negated signal number, e.g.
    // -11 for SIGSEGV, so it cannot be confused with an exit code.
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus)) {
            result.status = WEXITSTATUS(wstatus);
        } else if (WIFSIGNALED(wstatus)) {
            result.status = -WTERMSIG(wstatus);
        }
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

// Expected text starting with ~ only needs to appear somewhere in actual; any other text must
// match exactly, so an empty expectation demands no output at all.
static void expect_stream(const std::string& row, const char* stream, const std::string& expected,
                          const std::string& actual) {
    if (!expected.empty() && expected[0] == '~') {
        EXPECT_NE(actual.find(expected.substr(1)), std::string::npos)
            << "row " << row << ": " << stream << " lacks [" << expected.substr(1) << "]\nwhole "
            << stream << ":\n"
            << actual;
    } else {
        EXPECT_EQ(actual, expected) << "row " << row << ": " << stream;
    }
}

// Each row runs exe with dir as working directory after setup has rebuilt the fixtures, so rows do
// not see each other's files. {dir} in the args, expected streams and file lists is replaced by
// dir before use.
void run_cli_table(const std::string& exe, const std::vector<CliCase>& cases,
                   const std::string& dir, void (*setup)(const std::string& dir)) {
    for (const auto& c : cases) {
        if (setup) setup(dir);
        std::vector<std::string> args;
        for (const auto& a : c.args) args.push_back(replace_all(a, "{dir}", dir));
        RunResult r = run_program(exe, args, dir);
        EXPECT_EQ(r.status, c.status) << "row " << c.name << "\nstdout:\n"
                                      << r.out << "\nstderr:\n"
                                      << r.err;
        expect_stream(c.name, "stdout", replace_all(c.out, "{dir}", dir), r.out);
        expect_stream(c.name, "stderr", replace_all(c.err, "{dir}", dir), r.err);
        for (const auto& f : c.must_exist) {
            EXPECT_TRUE(file_exists(replace_all(f, "{dir}", dir)))
                << "row " << c.name << ": missing " << f;
        }
        for (const auto& f : c.must_not_exist) {
            EXPECT_FALSE(file_exists(replace_all(f, "{dir}", dir)))
                << "row " << c.name << ": unexpected " << f;
        }
    }
}

// Flushing first sends anything already buffered to the real streams and not into the capture.
// Descriptors 1 and 2 are redirected only when both files opened; otherwise neither is touched and
// the saved descriptors are not set.
CapturedOutput::CapturedOutput() {
    fflush(stdout);
    fflush(stderr);
    int out = open(dir_.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0 && err >= 0) {
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        dup2(out, 1);
        dup2(err, 2);
    }
    // After dup2 the files stay open through descriptors 1 and 2, so these original descriptors
    // can be closed.
    if (out >= 0) close(out);
    if (err >= 0) close(err);
}

// Flushes the C streams before restoring the descriptors so buffered output lands in the capture
// files, then reads them. Setting the saved descriptors to -1 makes a second call, such as the
// destructor's after capture, return at once.
void CapturedOutput::finish() {
    if (saved_out_ < 0) return;
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
    out_ = read_file(dir_.file("stdout"));
    err_ = read_file(dir_.file("stderr"));
}

CapturedOutput::~CapturedOutput() {
    finish();
}

Streams capture(const std::function<void()>& body) {
    CapturedOutput captured;
    body();
    captured.finish();
    return Streams{captured.out(), captured.err()};
}

// Returns the raw IEEE bits of v, so tests can tell -0.0 from 0.0 and compare NaN payloads, which
// == cannot.
uint32_t float_bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Converts the fixture's float samples to the bytes of one scanline or tile.
static void encode(const TiffSpec& spec, const float* src, size_t count,
                   std::vector<unsigned char>* dst) {
    // Sample width in bytes comes from spec.bits. 64-bit samples are stored as doubles; sample
    // formats 1 and 2 as an int32 truncated toward zero, whose first bits/8 bytes are copied, so
    // 3.7 becomes 3; anything else copies the float's four bytes.
    size_t bytes = spec.bits / 8;
    dst->assign(count * bytes, 0);
    for (size_t i = 0; i < count; i++) {
        unsigned char* p = dst->data() + i * bytes;
        if (spec.bits == 64) {
            double d = src[i];
            std::memcpy(p, &d, 8);
        } else if (spec.sample_format == 1 || spec.sample_format == 2) {
            int32_t v = static_cast<int32_t>(src[i]);
            std::memcpy(p, &v, bytes < 4 ? bytes : 4);
        } else {
            std::memcpy(p, &src[i], 4);
        }
    }
}

// Writes a one-directory GeoTIFF from spec, with samples taken plane by plane, then row by row.
// Mode w8 opens a BigTIFF; the optional geokeys describe WGS 84 geographic coordinates, EPSG 4326.
bool write_tiff(const std::string& path, const TiffSpec& spec, const std::vector<float>& samples) {
    const char* mode = spec.bigtiff ? "w8" : "w";
    TIFF* tif = XTIFFOpen(path.c_str(), mode);
    if (!tif) return false;
    GTIF* gtif = GTIFNew(tif);
    if (!gtif) {
        XTIFFClose(tif);
        return false;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    if (spec.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples_per_pixel);
    if (spec.sample_format) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.sample_format);
    if (!spec.extra_samples.empty()) {
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(spec.extra_samples.size()),
                     spec.extra_samples.data());
    }
    if (spec.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
    if (spec.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    } else {
        // Strip images default to one row per strip when rows_per_strip is 0.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip ? spec.rows_per_strip : 1u);
    }
    if (!spec.tiepoint.empty()) {
        TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, static_cast<int>(spec.tiepoint.size()),
                     spec.tiepoint.data());
    }
    if (!spec.scale.empty()) {
        TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, static_cast<int>(spec.scale.size()),
                     spec.scale.data());
    }
    if (spec.geokeys) {
        GTIFKeySet(gtif, GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeGeographic);
        GTIFKeySet(gtif, GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
        GTIFKeySet(gtif, GTCitationGeoKey, TYPE_ASCII, 0, "fixture citation");
        GTIFKeySet(gtif, GeographicTypeGeoKey, TYPE_SHORT, 1, 4326);
        GTIFKeySet(gtif, GeogCitationGeoKey, TYPE_ASCII, 0, "WGS 84");
        GTIFKeySet(gtif, GeogGeodeticDatumGeoKey, TYPE_SHORT, 1, 6326);
        GTIFKeySet(gtif, GeogLinearUnitsGeoKey, TYPE_SHORT, 1, 9001);
        GTIFKeySet(gtif, GeogAngularUnitsGeoKey, TYPE_SHORT, 1, 9102);
        GTIFKeySet(gtif, GeogEllipsoidGeoKey, TYPE_SHORT, 1, 7030);
        GTIFKeySet(gtif, GeogSemiMajorAxisGeoKey, TYPE_DOUBLE, 1, 6378137.0);
        GTIFKeySet(gtif, GeogInvFlatteningGeoKey, TYPE_DOUBLE, 1, 298.257223563);
    }

    bool ok = true;
    const size_t w = spec.width, h = spec.height, spp = spec.samples_per_pixel;
    const size_t planes = spec.planar == 2 ? spp : 1;
    const size_t per_line = spec.planar == 2 ? w : w * spp;
    // Too few samples skips every pixel write, but the keys are still written and the file closed,
    // so a partial file remains and false is returned.
    if (samples.size() < w * h * spp) ok = false;
    std::vector<unsigned char> bytes;
    if (ok && spec.tiled) {
        const size_t tw = 16, th = 16;
        std::vector<float> tile;
        for (size_t p = 0; p < planes && ok; p++) {
            for (size_t ty = 0; ty < h && ok; ty += th) {
                for (size_t tx = 0; tx < w && ok; tx += tw) {
                    size_t vals = spec.planar == 2 ? 1 : spp;
                    // Each 16x16 tile is zero-filled first, so the parts of edge tiles beyond the
                    // image's width or height are written as zeros.
                    tile.assign(tw * th * vals, 0.0f);
                    for (size_t y = 0; y < th && ty + y < h; y++) {
                        for (size_t x = 0; x < tw && tx + x < w; x++) {
                            for (size_t s = 0; s < vals; s++) {
                                size_t src = p * w * h + (ty + y) * per_line + (tx + x) * vals + s;
                                tile[(y * tw + x) * vals + s] = samples[src];
                            }
                        }
                    }
                    encode(spec, tile.data(), tile.size(), &bytes);
                    ttile_t t = TIFFComputeTile(tif, tx, ty, 0, static_cast<uint16_t>(p));
                    if (TIFFWriteEncodedTile(tif, t, bytes.data(), bytes.size()) < 0) ok = false;
                }
            }
        }
    } else if (ok) {
        for (size_t p = 0; p < planes && ok; p++) {
            for (size_t l = 0; l < h && ok; l++) {
                encode(spec, samples.data() + p * w * h + l * per_line, per_line, &bytes);
                if (TIFFWriteScanline(tif, bytes.data(), static_cast<uint32_t>(l),
                                      static_cast<uint16_t>(p)) < 0) {
                    ok = false;
                }
            }
        }
    }
    GTIFWriteKeys(gtif);
    GTIFFree(gtif);
    XTIFFClose(tif);
    return ok;
}

// Before freeing the key handle, walks the key slots from the last down to 100, only for
// directories of at least 100 keys, and calls GTIFKeySet with count -1 on each ASCII key.
void free_key_handle(TIFF* tif, GTIF* gtif) {
    if (!gtif) return;
    uint16_t count = 0;  // XTIFFOpen registers the GeoTIFF tags with a 16-bit count
    uint16_t* raw = nullptr;
    int versions[3] = {0, 0, 0};
    int keys = 0;
    GTIFDirectoryInfo(gtif, versions, &keys);
    if (TIFFGetField(tif, TIFFTAG_GEOKEYDIRECTORY, &count, &raw) != 1 || !raw) keys = 0;
    for (int slot = keys; slot >= 100; slot--) {
        // Slot k's key id sits at index 4 + 4*(k-1) of the raw directory, after its four-entry
        // header; slot 100 reads index 400, and slots past count are skipped.
        if (4 + 4 * (slot - 1) >= count) continue;
        const geokey_t id = static_cast<geokey_t>(raw[4 + 4 * (slot - 1)]);
        int size = 0;
        tagtype_t type = TYPE_UNKNOWN;
        if (GTIFKeyInfo(gtif, id, &size, &type) > 0 && type == TYPE_ASCII)
            GTIFKeySet(gtif, id, TYPE_ASCII, -1);
    }
    GTIFFree(gtif);
}

// Reads the tags, the geokeys and, for 32-bit strip images only, the raw samples. *out is filled
// even when false is returned, so tag checks still work on tiled or non-32-bit files.
bool read_tiff(const std::string& path, TiffContents* out) {
    TIFF* tif = XTIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    TiffContents c;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &c.height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &c.spp);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &c.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &c.sample_format);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &c.planar);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c.compression);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &c.orientation);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &c.photometric);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &c.rows_per_strip);
    c.has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &c.predictor) == 1;
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra) {
        c.extra_samples.assign(extra, extra + extra_count);
    }
    uint16_t n = 0;  // XTIFFOpen registers the GeoTIFF tags with a 16-bit count
    double* vals = nullptr;
    if (TIFFGetField(tif, TIFFTAG_GEOTIEPOINTS, &n, &vals) == 1 && vals)
        c.tiepoint.assign(vals, vals + n);
    if (TIFFGetField(tif, TIFFTAG_GEOPIXELSCALE, &n, &vals) == 1 && vals)
        c.scale.assign(vals, vals + n);

    GTIF* gtif = GTIFNew(tif);
    if (gtif) {
        // Each key that is found adds one to key_count, so a test can tell how many of these keys
        // the file carries.
        auto get_short = [&](geokey_t key, int* field) {
            unsigned short v = 0;
            if (GTIFKeyGet(gtif, key, &v, 0, 1) == 1) {
                *field = v;
                c.key_count++;
            }
        };
        auto get_double = [&](geokey_t key, double* field) {
            double v = 0;
            if (GTIFKeyGet(gtif, key, &v, 0, 1) == 1) {
                *field = v;
                c.key_count++;
            }
        };
        get_short(GTModelTypeGeoKey, &c.model_type);
        get_short(GTRasterTypeGeoKey, &c.raster_type);
        get_short(GeographicTypeGeoKey, &c.geographic_type);
        get_short(GeogAngularUnitsGeoKey, &c.angular_units);
        get_short(GeogLinearUnitsGeoKey, &c.linear_units);
        get_short(GeogGeodeticDatumGeoKey, &c.datum);
        get_short(GeogEllipsoidGeoKey, &c.ellipsoid);
        get_double(GeogSemiMajorAxisGeoKey, &c.semi_major);
        get_double(GeogInvFlatteningGeoKey, &c.inv_flattening);
        int size = 0;
        tagtype_t type;
        c.has_citation = GTIFKeyInfo(gtif, GTCitationGeoKey, &size, &type) > 0 ||
                         GTIFKeyInfo(gtif, GeogCitationGeoKey, &size, &type) > 0;
        free_key_handle(tif, gtif);
    }

    // Only 32-bit strip images have their samples read; each line's bytes are appended to samples
    // unchanged, plane after plane.
    bool ok = c.bits == 32 && !TIFFIsTiled(tif);
    if (ok) {
        const size_t planes = c.planar == 2 ? c.spp : 1;
        const size_t per_line = c.planar == 2 ? c.width : static_cast<size_t>(c.width) * c.spp;
        std::vector<unsigned char> line(TIFFScanlineSize(tif));
        for (size_t p = 0; p < planes && ok; p++) {
            for (uint32_t l = 0; l < c.height && ok; l++) {
                if (TIFFReadScanline(tif, line.data(), l, static_cast<uint16_t>(p)) < 0 ||
                    line.size() < per_line * 4) {
                    ok = false;
                    break;
                }
                size_t at = c.samples.size();
                c.samples.resize(at + per_line);
                std::memcpy(c.samples.data() + at, line.data(), per_line * 4);
            }
        }
    }
    XTIFFClose(tif);
    *out = c;
    return ok;
}

// Unlike a plain existence test, access with X_OK accepts only a file the process may execute; the
// first match along PATH wins.
std::string find_program(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    }
    return "";
}

// Writes a minimal 3x2 float GeoTIFF whose key directory header carries the given version, such as
// the 9 the refusal test uses.
bool write_tiff_key_version(const std::string& path, uint16_t version) {
    TIFF* tif = XTIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    double tie[6] = {0, 0, 0, 130.0, 35.0, 0};
    double scale[3] = {0.001, 0.002, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    // Version, revision, minor revision, key count; then GTModelTypeGeoKey = 2.
    uint16_t keys[8] = {version, 1, 0, 1, 1024, 0, 1, 2};
    // Set as a raw tag without a GTIF handle, so the version field holds exactly the value passed
    // in.
    TIFFSetField(tif, TIFFTAG_GEOKEYDIRECTORY, 8, keys);
    bool ok = true;
    for (uint32_t l = 0; l < 2; l++) {
        float line[3] = {1.0f, 2.0f, 3.0f};
        // TIFFWriteScanline returns 1 on success; after a failed line, ok stays false and the &&
        // skips writing later lines.
        ok = ok && TIFFWriteScanline(tif, line, l, 0) == 1;
    }
    XTIFFClose(tif);
    return ok;
}

}  // namespace testsupport
