// Reader of the .ipar image parameter file that describes a raw image.
#include "ipar.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The zone word of a date is compared whole with "UTC", so its first 1023
// characters are enough to tell.
constexpr int ZONE_SIZE = 1024;

// Unmatched lines held in ExtraLines before the rest are reported and dropped.
constexpr int MAX_EXTRA_LINES = GRID_EXTRA_LINES;

// The size and bounds tallies reach this only when each of their four keys
// stood on exactly one line (weights 1, 10, 100, 1000).
constexpr int64_t TALLY_COMPLETE = 1111;

enum class Conv {
    WholeText,
    FirstWord,
    BeamDir,
    ImageType,
    ByteOrder,
    Date,
    Integer,
    Real,
    CoordSys,
    Method,
    DemKind,
};

enum class Also { Nothing, NumPrfOne, NumDopCefThree };

struct KeyRow {
    const char* key;
    Conv conv;
    size_t offset;  // of the GridRecord field the row sets
    size_t size;    // of that field (the room of a text field)
    bool reported;
    int64_t IparKeyLines::*lines;  // the count of the key's lines, for the keys of the grid
    Also also;
};

#define FIELD(name) offsetof(GridRecord, name), sizeof(GridRecord::name)

// The keys in the order in which they are tested. No key is a prefix of another,
// so a line matches at most one of them.
const KeyRow kKeys[] = {
    {"SensorName", Conv::WholeText, FIELD(SensorName), true, nullptr, Also::Nothing},
    {"ModeName", Conv::FirstWord, FIELD(ModeName), true, nullptr, Also::Nothing},
    {"BeamName", Conv::FirstWord, FIELD(BeamName), true, nullptr, Also::Nothing},
    {"Polarization", Conv::FirstWord, FIELD(Polarization), true, nullptr, Also::Nothing},
    {"BeamDir", Conv::BeamDir, FIELD(BeamDir), true, nullptr, Also::Nothing},
    {"ProcType", Conv::FirstWord, FIELD(ProcType), false, nullptr, Also::Nothing},
    {"ImageType", Conv::ImageType, FIELD(ImageType), false, &IparKeyLines::ImageType,
     Also::Nothing},
    {"Endian", Conv::ByteOrder, FIELD(Endian), false, nullptr, Also::Nothing},
    {"FirstLineDate", Conv::Date, FIELD(FirstLineDate), true, nullptr, Also::Nothing},
    {"BytePerLine", Conv::Integer, FIELD(BytePerLine), false, &IparKeyLines::BytePerLine,
     Also::Nothing},
    {"PrefixSize", Conv::Integer, FIELD(PrefixSize), true, nullptr, Also::Nothing},
    {"NumPixels", Conv::Integer, FIELD(NumPixels), false, &IparKeyLines::NumPixels, Also::Nothing},
    {"NumLines", Conv::Integer, FIELD(NumLines), false, &IparKeyLines::NumLines, Also::Nothing},
    {"BiasOffset", Conv::Real, FIELD(BiasOffset), true, nullptr, Also::Nothing},
    {"WaveLength", Conv::Real, FIELD(WaveLength), false, nullptr, Also::Nothing},
    {"SamplingFreq", Conv::Real, FIELD(SamplingFreq), false, nullptr, Also::Nothing},
    {"PulseWidth", Conv::Real, FIELD(PulseWidth), true, nullptr, Also::Nothing},
    {"ChirpRate", Conv::Real, FIELD(ChirpRate), true, nullptr, Also::Nothing},
    {"OffNadir", Conv::Real, FIELD(OffNadir), true, nullptr, Also::Nothing},
    {"PRF", Conv::Real, FIELD(PRF), true, nullptr, Also::NumPrfOne},
    {"NearestSlantRange", Conv::Real, FIELD(NearestSlantRange), true, nullptr, Also::Nothing},
    {"NumRgLook", Conv::Integer, FIELD(NumRgLook), false, nullptr, Also::Nothing},
    {"NumAzLook", Conv::Integer, FIELD(NumAzLook), false, nullptr, Also::Nothing},
    {"SatHeight", Conv::Real, FIELD(SatHeight), true, nullptr, Also::Nothing},
    {"EarthRadius", Conv::Real, FIELD(EarthRadius), true, nullptr, Also::Nothing},
    {"ScVel", Conv::Real, FIELD(ScVel), true, nullptr, Also::Nothing},
    {"DopCef0", Conv::Real, FIELD(DopCef0), true, nullptr, Also::Nothing},
    {"DopCef1", Conv::Real, FIELD(DopCef1), true, nullptr, Also::Nothing},
    {"DopCef2", Conv::Real, FIELD(DopCef2), true, nullptr, Also::NumDopCefThree},
    {"PrfChgPos", Conv::Integer, FIELD(PrfChgPos), true, nullptr, Also::Nothing},
    {"SceneID1", Conv::FirstWord, FIELD(SceneID1), true, nullptr, Also::Nothing},
    {"CoordSysType", Conv::CoordSys, FIELD(CoordSysType), false, nullptr, Also::Nothing},
    {"ScanNo", Conv::Integer, FIELD(ScanNo), true, nullptr, Also::Nothing},
    {"BstOvlap", Conv::Integer, FIELD(BstOvlap), true, nullptr, Also::Nothing},
    {"RgBandWidth", Conv::Real, FIELD(RgBandWidth), true, nullptr, Also::Nothing},
    {"AzBandWidth", Conv::Real, FIELD(AzBandWidth), true, nullptr, Also::Nothing},
    {"AzCenterFreqStdRange", Conv::Real, FIELD(AzCenterFreqStdRange), true, nullptr, Also::Nothing},
    {"AzCenterFreqCef0", Conv::Real, FIELD(AzCenterFreqCef0), true, nullptr, Also::Nothing},
    {"AzCenterFreqCef1", Conv::Real, FIELD(AzCenterFreqCef1), true, nullptr, Also::Nothing},
    {"AzCenterFreqCef2", Conv::Real, FIELD(AzCenterFreqCef2), true, nullptr, Also::Nothing},
    {"ZeroDopFlag", Conv::Integer, FIELD(ZeroDopFlag), true, nullptr, Also::Nothing},
    {"FirstLineNearPixelLat", Conv::Real, FIELD(FirstLineNearPixelLat), false, nullptr,
     Also::Nothing},
    {"FirstLineNearPixelLon", Conv::Real, FIELD(FirstLineNearPixelLon), false, nullptr,
     Also::Nothing},
    {"FirstLineFarPixelLat", Conv::Real, FIELD(FirstLineFarPixelLat), false, nullptr,
     Also::Nothing},
    {"FirstLineFarPixelLon", Conv::Real, FIELD(FirstLineFarPixelLon), false, nullptr,
     Also::Nothing},
    {"LastLineNearPixelLat", Conv::Real, FIELD(LastLineNearPixelLat), false, nullptr,
     Also::Nothing},
    {"LastLineNearPixelLon", Conv::Real, FIELD(LastLineNearPixelLon), false, nullptr,
     Also::Nothing},
    {"LastLineFarPixelLat", Conv::Real, FIELD(LastLineFarPixelLat), false, nullptr, Also::Nothing},
    {"LastLineFarPixelLon", Conv::Real, FIELD(LastLineFarPixelLon), false, nullptr, Also::Nothing},
    {"SouthLat", Conv::Real, FIELD(SouthLat), false, &IparKeyLines::SouthLat, Also::Nothing},
    {"NorthLat", Conv::Real, FIELD(NorthLat), false, &IparKeyLines::NorthLat, Also::Nothing},
    {"WestLon", Conv::Real, FIELD(WestLon), false, &IparKeyLines::WestLon, Also::Nothing},
    {"EastLon", Conv::Real, FIELD(EastLon), false, &IparKeyLines::EastLon, Also::Nothing},
    {"DifSarMethod", Conv::Method, FIELD(DifSarMethod), true, nullptr, Also::Nothing},
    {"DemFile", Conv::DemKind, FIELD(DemFile), true, nullptr, Also::Nothing},
};

#undef FIELD

// The keys of the two tallies in the order of the table, with their weights.
struct TalliedKey {
    const char* key;
    int64_t IparKeyLines::*lines;
    int64_t weight;
    bool bounds;  // of the bounds tally, else of the size tally
};

const TalliedKey kTallied[] = {
    {"ImageType", &IparKeyLines::ImageType, 1, false},
    {"BytePerLine", &IparKeyLines::BytePerLine, 10, false},
    {"NumPixels", &IparKeyLines::NumPixels, 100, false},
    {"NumLines", &IparKeyLines::NumLines, 1000, false},
    {"SouthLat", &IparKeyLines::SouthLat, 1, true},
    {"NorthLat", &IparKeyLines::NorthLat, 10, true},
    {"WestLon", &IparKeyLines::WestLon, 100, true},
    {"EastLon", &IparKeyLines::EastLon, 1000, true},
};

// The spacings are computed only when both tallies come out at 1111. The
// counts are 64-bit, so however many lines a key stands on nothing wraps.
bool tallies_complete(const IparKeyLines& key_lines) {
    int64_t size_tally = 0;
    int64_t bounds_tally = 0;
    for (const TalliedKey& t : kTallied) {
        (t.bounds ? bounds_tally : size_tally) += t.weight * (key_lines.*t.lines);
    }
    return size_tally == TALLY_COMPLETE && bounds_tally == TALLY_COMPLETE;
}

const KeyRow* match_key(const char* line) {
    for (const KeyRow& row : kKeys) {
        if (strncmp(line, row.key, strlen(row.key)) == 0) return &row;
    }
    return nullptr;
}

// Cuts the text after a key at double quotes. On return, missing_text holds the
// text from right after the key up to the double quote that ends the first
// piece (all of it when none does); value holds the second piece, or is empty
// and false is returned when the line has no value.
bool cut_value(const char* after_key, std::string* missing_text, std::string* value) {
    const char* p = after_key;
    while (*p == '"') ++p;
    while (*p != '\0' && *p != '"') ++p;
    missing_text->assign(after_key, static_cast<size_t>(p - after_key));
    value->clear();
    if (*p == '\0') return false;
    while (*p == '"') ++p;
    if (*p == '\0') return false;
    const char* start = p;
    while (*p != '\0' && *p != '"') ++p;
    value->assign(start, static_cast<size_t>(p - start));
    return true;
}

// Copies at most size - 1 characters of text into a text field of size bytes,
// always NUL-terminated: a value longer than its field is cut to fit.
void copy_cut(char* field, size_t size, const char* text, size_t len) {
    if (len > size - 1) len = size - 1;
    memcpy(field, text, len);
    field[len] = '\0';
}

// strtol saturates at the range of long; the field is 32-bit, so a value beyond
// it is held at the nearest end rather than wrapped.
int32_t to_int32(const char* value) {
    long v = strtol(value, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int image_type_code(const char* value) {
    static const char* const names[] = {"FLT", "RMG", "FCX", "SCX", "UCH", "SHT", "USH"};
    for (int code = 0; code < 7; ++code) {
        if (strncmp(value, names[code], 3) == 0) return code;
    }
    return -1;
}

// Parses "year/month/day hour:minute:seconds zone". Returns false, leaving the
// date as it was, unless all seven items are read and the seconds can be held.
bool parse_date(const char* value, DateRecord* date) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    char zone[ZONE_SIZE];
    if (sscanf(value, "%d/%d/%d %d:%d:%lf %1023s", &year, &month, &day, &hour, &minute, &seconds,
               zone) != 7) {
        return false;
    }
    // Truncating a NaN, infinite or out-of-range value to int is undefined: such
    // seconds are taken as a date that does not parse.
    if (!(seconds > -2147483649.0 && seconds < 2147483648.0)) return false;
    date->Year = year;
    date->Month = month;
    date->Day = day;
    date->Hour = hour;
    date->Minute = minute;
    date->Second = static_cast<int32_t>(seconds);
    date->SecondFraction = seconds - date->Second;
    date->IsUTC = (strcmp(zone, "UTC") == 0 || strcmp(zone, "utc") == 0) ? 1 : 0;
    return true;
}

// Converts value as row says and stores it in grid. Returns 1 when an error is counted.
int store_value(const KeyRow& row, const char* value, const char* path, GridRecord* grid) {
    char* base = reinterpret_cast<char*>(grid) + row.offset;
    int32_t* as_int = reinterpret_cast<int32_t*>(base);
    double* as_real = reinterpret_cast<double*>(base);
    int errors = 0;
    switch (row.conv) {
    case Conv::WholeText:
        copy_cut(base, row.size, value, strlen(value));
        break;
    case Conv::FirstWord: {
        const char* p = value;
        while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) ++p;
        const char* end = p;
        while (*end != '\0' && !isspace(static_cast<unsigned char>(*end))) ++end;
        if (end > p) copy_cut(base, row.size, p, static_cast<size_t>(end - p));
        break;
    }
    case Conv::BeamDir:
        if (strcmp(value, "R") == 0) {
            *as_int = BEAM_RIGHT;
        } else if (strcmp(value, "L") == 0) {
            *as_int = BEAM_LEFT;
        } else {
            *as_int = BEAM_NONE;
        }
        break;
    case Conv::ImageType:
        *as_int = image_type_code(value);
        if (*as_int < 0) {
            fprintf(stderr, "error happened in ipar file (%s)\n", path);
            fprintf(stderr, "%s is NOT available ImageType.\n", value);
            errors = 1;
        }
        break;
    case Conv::ByteOrder:
        if (strncmp(value, "LITTLE", 6) == 0) {
            *as_int = ENDIAN_LITTLE;
        } else if (strncmp(value, "BIG", 3) == 0) {
            *as_int = ENDIAN_BIG;
        } else {
            fprintf(stderr, "error happened in ipar file (%s)\n", path);
            fprintf(stderr, "%s is incorrect endian.\n", value);
            errors = 1;
        }
        break;
    case Conv::Date:
        if (!parse_date(value, reinterpret_cast<DateRecord*>(base))) {
            fprintf(stderr, "%s: FirstLineDate read error happened. --- skip\n", value);
        }
        break;
    case Conv::Integer:
        *as_int = to_int32(value);
        break;
    case Conv::Real:
        *as_real = strtod(value, nullptr);
        break;
    case Conv::CoordSys:
        *as_int = parse_coord_sys_type(value);
        break;
    case Conv::Method:
        if (strncmp(value, "Flattened", 9) == 0) {
            *as_int = DIFSAR_FLATTENED;
        } else if (strncmp(value, "NotFlattened", 12) == 0) {
            *as_int = DIFSAR_NOT_FLATTENED;
        } else {
            *as_int = DIFSAR_UNKNOWN;
        }
        break;
    case Conv::DemKind:
        if (strstr(value, "DEHM") != nullptr) {
            *as_int = DEM_DEHM;
        } else if (strstr(value, "DEM") != nullptr) {
            *as_int = DEM_DEM;
        } else {
            *as_int = DEM_NONE;
        }
        break;
    }
    switch (row.also) {
    case Also::Nothing:
        break;
    case Also::NumPrfOne:
        grid->NumPrf = 1;
        break;
    case Also::NumDopCefThree:
        grid->NumDopCef = 3;
        break;
    }
    return errors;
}

// The count less one is formed in 32-bit arithmetic and only then widened to
// a double: a count of INT32_MIN gives INT32_MAX, not -2147483649.0. The
// subtraction is done unsigned so that the wrap is defined.
double count_less_one(int32_t count) {
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(count) - 1u));
}

}  // namespace

int parse_coord_sys_type(const char* text) {
    if (strncmp(text, "RAD", 3) == 0) return COORD_RAD;
    if (strncmp(text, "GEO", 3) == 0) return COORD_GEO;
    return COORD_UNKNOWN;
}

int read_ipar(const char* path, GridRecord* grid, IparKeyLines* key_lines) {
    *grid = DefaultGridRecord();
    IparKeyLines lines_here;
    IparKeyLines& counts = key_lines != nullptr ? *key_lines : lines_here;
    counts = IparKeyLines();
    FileGuard fp(FileOpen(path, "r"));
    if (!fp) return -1;

    int errors = 0;
    TextLine text_line;
    std::string missing_text;
    std::string value;
    long long number = 0;
    int status;

    while ((status = ReadTextLine(fp.get(), &text_line)) > 0) {
        ++number;
        const char* line = text_line.text.c_str();
        if (line[0] == '#' || strcmp(line, "\n") == 0) continue;
        if (text_line.cut) {
            fprintf(stderr, "%s: line %lld is longer than %zu characters\n", path, number,
                    TEXT_LINE_KEEP);
            ++errors;
            continue;
        }

        const KeyRow* row = match_key(line);
        if (row == nullptr) {
            if (grid->ExtraLineCount < MAX_EXTRA_LINES) {
                copy_cut(grid->ExtraLines[grid->ExtraLineCount], sizeof grid->ExtraLines[0], line,
                         strlen(line));
                grid->ExtraLineCount++;
            } else {
                fprintf(stderr, "warning : Too many undefined parameters in ipar file (%s)\n",
                        path);
                fprintf(stderr, "%s : skip line\n", line);
            }
            continue;
        }

        const bool has_value = cut_value(line + strlen(row->key), &missing_text, &value);
        if (row->reported) {
            if (!has_value) {
                fprintf(stderr, "%s: can NOT read value from ipar\n", missing_text.c_str());
            }
            // After an error, reading ends at the next reported key.
            if (errors > 0) break;
        }
        if (!has_value) continue;

        errors += store_value(*row, value.c_str(), path, grid);
        if (row->lines != nullptr) ++(counts.*row->lines);
    }
    if (status < 0) {
        fprintf(stderr, "File Read Error : %s\n", path);
        ++errors;
    }
    fp.reset();

    if (tallies_complete(counts)) {
        grid->GridSpacingEW = (grid->EastLon - grid->WestLon) / count_less_one(grid->NumPixels);
        grid->GridSpacingNS = (grid->NorthLat - grid->SouthLat) / count_less_one(grid->NumLines);
    }
    return errors > 0 ? -1 : 0;
}

int check_ipar_grid(const char* ipar_path, const GridRecord& grid, const IparKeyLines& key_lines) {
    if (grid.CoordSysType == COORD_RAD) {
        return 0;
    }
    // Each key of the size and bounds must stand on exactly one line. The
    // tallies alone would take a repeated key for a missing one (eleven
    // WestLon lines and no EastLon also make 1111), and the grid would then
    // place points by a bound the file never gave.
    int status = 0;
    for (const TalliedKey& t : kTallied) {
        const int64_t lines = key_lines.*t.lines;
        if (lines == 0) {
            fprintf(stderr, "%s: can NOT derive the grid: no %s value\n", ipar_path, t.key);
            status = -1;
        } else if (lines > 1) {
            fprintf(stderr, "%s: can NOT derive the grid: %s given on %lld lines\n", ipar_path,
                    t.key, static_cast<long long>(lines));
            status = -1;
        }
    }
    // A count that is not positive leaves no pixel (or line) to place a point on.
    if (key_lines.NumPixels > 0 && grid.NumPixels <= 0) {
        fprintf(stderr, "%s: can NOT derive the grid: NumPixels %d is out of range\n", ipar_path,
                grid.NumPixels);
        status = -1;
    }
    if (key_lines.NumLines > 0 && grid.NumLines <= 0) {
        fprintf(stderr, "%s: can NOT derive the grid: NumLines %d is out of range\n", ipar_path,
                grid.NumLines);
        status = -1;
    }
    if (status != 0) {
        return status;
    }
    // A spacing of 1 / 0 (NumPixels or NumLines 1) or of bounds that overflow
    // lands every point on pixel 0, however far away; one of 0 (equal bounds)
    // divides every point by 0. Neither places a point.
    if (!(std::isfinite(grid.GridSpacingEW) && grid.GridSpacingEW != 0.0)) {
        fprintf(stderr,
                "%s: can NOT derive GridSpacingEW from NumPixels %d, WestLon %g and EastLon %g\n",
                ipar_path, grid.NumPixels, grid.WestLon, grid.EastLon);
        status = -1;
    }
    if (!(std::isfinite(grid.GridSpacingNS) && grid.GridSpacingNS != 0.0)) {
        fprintf(stderr,
                "%s: can NOT derive GridSpacingNS from NumLines %d, SouthLat %g and NorthLat %g\n",
                ipar_path, grid.NumLines, grid.SouthLat, grid.NorthLat);
        status = -1;
    }
    return status;
}
