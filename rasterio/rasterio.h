// Shared raster layer: records, image types, Float32 GeoTIFF read/write and file opening.
#ifndef RASTERIO_RASTERIO_H
#define RASTERIO_RASTERIO_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Size of every path field; a path holds at most 1023 characters.
constexpr int PATH_FIELD_SIZE = 1024;

// Characters of a text line that ReadTextLine keeps; the rest of a longer line is read past.
constexpr size_t TEXT_LINE_KEEP = 1048576;

// Image type codes.
enum ImageTypeCode {
    IMAGE_FLT = 0,
    IMAGE_RMG = 1,
    IMAGE_FCX = 2,
    IMAGE_SCX = 3,
    IMAGE_UCH = 4,
    IMAGE_SHT = 5,
    IMAGE_USH = 6
};

// Room for extra-sample values; a file with two or more is refused, but the
// record keeps up to this many so that the count can be reported faithfully.
constexpr int MAX_EXTRA_SAMPLES = 8;

// Room for the input's whole GeoKey directory, held in the record so that an
// output carries it key for key. GDAL writes under 30 keys and libgeotiff 1.7
// reads at most 250; an ESRI citation can be a few KB of WKT. Single SHORT
// values and the values of SHORT keys of several share one pool. With these
// rooms every count and offset of the written key tags fits in 16 bits.
constexpr int MAX_GEO_KEYS = 256;
constexpr int MAX_GEO_SHORTS = 1024;
constexpr int MAX_GEO_DOUBLES = 256;
constexpr int MAX_GEO_ASCII = 16384;

// Value types of a GeoKey.
enum GeoKeyType { GEOKEY_SHORT = 1, GEOKEY_DOUBLE = 2, GEOKEY_ASCII = 3 };

// One GeoKey; its values lie in the pool of its type from Offset on.
struct GeoKeyEntry {
    uint16_t Id;
    uint16_t Type;   // GeoKeyType
    uint32_t Count;  // values; for ASCII the characters with the closing NUL
    uint32_t Offset;
};

struct GeoKeyDirectory {
    uint16_t Version[3];  // directory version, key revision, minor revision
    uint16_t Incomplete;  // 1: the file held keys the record could not take, keys
                          // libgeotiff does not give whole (an id listed twice, a
                          // key of no values), or a directory tag libgeotiff would
                          // not read back
    uint32_t KeyCount;    // Keys[] in ascending id, as a key directory lists them
    uint32_t ShortCount;
    uint32_t DoubleCount;
    uint32_t AsciiCount;
    GeoKeyEntry Keys[MAX_GEO_KEYS];
    uint16_t Shorts[MAX_GEO_SHORTS];
    double Doubles[MAX_GEO_DOUBLES];
    char Ascii[MAX_GEO_ASCII];
};

// Room for the text of GDAL's nodata tag, which GDAL writes in under 30 characters.
constexpr int NODATA_FIELD_SIZE = 256;

struct GeoTiffInfo {
    double OriginX;
    double OriginY;
    double PixelSizeX;
    double PixelSizeY;
    uint32_t Width;
    uint32_t Height;
    uint16_t SamplesPerPixel;
    uint16_t BitsPerSample;
    uint16_t Photometric;
    uint16_t FillOrder;
    uint16_t Compression;
    uint16_t Orientation;
    uint16_t ResolutionUnit;
    uint16_t PlanarConfig;
    uint32_t RowsPerStrip;
    uint16_t ExtraSamplesCount;
    uint16_t ExtraSamples[MAX_EXTRA_SAMPLES];
    uint16_t SampleFormat;
    uint16_t ModelType;
    uint16_t RasterType;
    char Citation[PATH_FIELD_SIZE];
    uint16_t GeographicType;
    char GeogCitation[PATH_FIELD_SIZE];
    uint16_t GeogAngularUnits;
    uint16_t GeogLinearUnits;
    uint16_t GeogGeodeticDatum;
    uint16_t GeogEllipsoid;
    double GeogSemiMajorAxis;
    double GeogInvFlattening;
    // Carried into an output as they stand. The named keys above are read
    // from this same directory but no longer decide what is written.
    uint16_t Predictor;              // 1 (none) unless the codec holds one
    int32_t HasNoData;               // 1 when the file has GDAL's nodata tag; -1 when
                                     // its text does not fit (ReadImage refuses the file)
    char NoData[NODATA_FIELD_SIZE];  // its text, exactly as it stands
    GeoKeyDirectory GeoKeys;
};

struct DateRecord {
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
    int32_t IsUTC;
    double SecondFraction;
    double MJD;
};

constexpr int GRID_EXTRA_LINES = 40;

struct GridRecord {
    char SensorName[16];
    char ModeName[8];
    char BeamName[8];
    char Polarization[8];
    int32_t BeamDir;
    char ProcType[4];
    int32_t ImageType;
    int32_t Endian;
    DateRecord FirstLineDate;
    int32_t BytePerLine;
    int32_t PrefixSize;
    int32_t NumPixels;
    int32_t NumLines;
    double BiasOffset;
    double WaveLength;
    double SamplingFreq;
    double PulseWidth;
    double ChirpRate;
    double OffNadir;
    int32_t NumPrf;
    double PRF;
    double NearestSlantRange;
    int32_t NumRgLook;
    int32_t NumAzLook;
    double SatHeight;
    double EarthRadius;
    double ScVel;
    int32_t NumDopCef;
    double DopCef0;
    double DopCef1;
    double DopCef2;
    int32_t PrfChgPos;
    char SceneID1[2376];
    int32_t CoordSysType;
    int32_t ScanNo;
    int32_t BstOvlap;
    double RgBandWidth;
    double AzBandWidth;
    double AzCenterFreqStdRange;
    double AzCenterFreqCef0;
    double AzCenterFreqCef1;
    double AzCenterFreqCef2;
    int32_t ZeroDopFlag;
    double FirstLineNearPixelLat;
    double FirstLineNearPixelLon;
    double FirstLineFarPixelLat;
    double FirstLineFarPixelLon;
    double LastLineNearPixelLat;
    double LastLineNearPixelLon;
    double LastLineFarPixelLat;
    double LastLineFarPixelLon;
    double SouthLat;
    double NorthLat;
    double WestLon;
    double EastLon;
    int32_t DifSarMethod;
    int32_t DemFile;
    double GridSpacingNS;
    double GridSpacingEW;
    char ExtraLines[GRID_EXTRA_LINES][PATH_FIELD_SIZE];
    int32_t ExtraLineCount;
    // A first component equal to NoData counts as missing (0 by default: none).
    int32_t HasNoData;
    float NoData;
};

// Codes of the enumerated GridRecord fields.
enum { ENDIAN_LITTLE = 0, ENDIAN_BIG = 1 };
enum { COORD_RAD = 0, COORD_GEO = 1, COORD_UNKNOWN = 2 };
enum { BEAM_NONE = 0, BEAM_RIGHT = 1, BEAM_LEFT = 2 };
enum { DIFSAR_UNKNOWN = -1, DIFSAR_FLATTENED = 1, DIFSAR_NOT_FLATTENED = 2 };
enum { DEM_NONE = 0, DEM_DEM = 1, DEM_DEHM = 2 };

// Closes a stream opened by FileOpen when the guard goes out of scope.
struct FileCloser {
    void operator()(FILE* fp) const {
        if (fp) fclose(fp);
    }
};
using FileGuard = std::unique_ptr<FILE, FileCloser>;

// Frees a malloc'ed block, such as the sample buffer ReadImage hands out.
struct MallocFreer {
    void operator()(void* p) const { free(p); }
};
using SampleBuffer = std::unique_ptr<float, MallocFreer>;

// Opens a file; prints "File Open Error : <path>" on stderr and returns null on failure.
FILE* FileOpen(const char* path, const char* mode);

// Opens a text file for reading in a stream that can be rewound. A regular file
// is opened as FileOpen opens it; anything else (a pipe, a FIFO, a device) is
// read once, up to max_bytes, into an in-memory file that comes back at its
// start. Returns null after a message on stderr.
FILE* FileOpenSeekable(const char* path, uint64_t max_bytes);

// One line of a text file: its first TEXT_LINE_KEEP characters, the line feed
// included when it is among them; cut when more characters stood before the
// line feed (or the end of the file) than text keeps.
struct TextLine {
    std::string text;
    bool cut = false;
};

// Reads one whole line, however long, as a text-mode stream gives it (a
// carriage return right before a line feed is dropped) into line; memory stays
// bounded by TEXT_LINE_KEEP. When find is given, *found tells whether the whole
// line up to its first NUL, as strstr would see it, contains find, also past
// what text keeps. Returns 1 when a line was read, 0 at the end of the file,
// -1 on a read error or when no memory is left for the line.
int ReadTextLine(FILE* fp, TextLine* line, const char* find = nullptr, bool* found = nullptr);

// Copies value into a path field. Returns 0, or -1 (with a message on stderr)
// when it does not fit in 1023 characters; the field is then left empty.
int SetPathField(char* field, const char* value);

// Samples per pixel in the buffer for an image type: 2 for RMG, FCX, SCX, else 1.
int ComponentsOfType(int image_type);

// Components of each pixel of a raster ReadImage accepted: 2 with one extra sample, else 1.
int ComponentsOfImage(const GeoTiffInfo& info);

// Samples in the buffer ReadImage gives for info: components x width x height.
uint64_t SampleCount(const GeoTiffInfo& info);

// Reads a whole Float32 GeoTIFF. Returns 0 with *buffer set to a malloc'ed
// sample buffer, 1 when the file is not a TIFF or has no usable key directory,
// -1 when it is a TIFF that cannot be used.
int ReadImage(const char* path, GeoTiffInfo* info, float** buffer);

// Writes buffer as a Float32 GeoTIFF under info; the file at path is replaced
// only once the whole file was written. Returns 0 or -1.
int WriteImage(const char* path, const GeoTiffInfo& info, const float* buffer);

// Whether WriteImage writes info's raster as a BigTIFF: when it may not fit a
// classic TIFF, that is when its samples exceed 4,200,000,000 bytes (GDAL's
// rule), counting what its codec may add to data it cannot compress, or its
// strip tables would take it past 4 GiB. Other rasters are written as classic
// TIFF, which every reader knows.
bool OutputNeedsBigTiff(const GeoTiffInfo& info);

// What an output is written as: a GeoTIFF needs a regular file; a text table
// may also go straight to a device or a FIFO (-o /dev/stdout).
enum OutputKind { OUTPUT_GEOTIFF = 0, OUTPUT_TEXT = 1 };

// One output being written. A regular file, or a name that does not exist
// yet, is written to a temporary file in the target's folder, only through
// the descriptor that created it, and renamed over the target on commit; a
// symbolic link is followed and stays a link. While the temporary file
// exists, SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE, SIGQUIT, SIGXCPU,
// SIGXFSZ, SIGVTALRM and SIGPROF remove it before they end the process.
// One output at a time per process.
struct OutputFile {
    std::string path;    // as the caller named it, for messages
    std::string target;  // the name the commit replaces or creates
    std::string temp;    // the temporary file; empty when written straight to a node
    int fd = -1;
    FILE* stream = nullptr;  // text outputs: the stream over fd
    bool existed = false;    // the target was a regular file: keep its mode, owner and group
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    int write_errno = 0;  // errno of the first failed WriteOutputBytes, 0 when none
};

// Opens an output of the given kind at path. Returns 0 with out->fd (and for
// OUTPUT_TEXT out->stream) ready, or -1 after a message on stderr, with
// nothing at path touched: an existing file the user may not write, a folder
// that takes no temporary file, or for a GeoTIFF a path that is not a regular file.
int OpenOutput(const char* path, int kind, OutputFile* out);

// Writes all of data to out->fd, over partial writes and interruptions.
// False on failure, which is also kept in out->write_errno for the commit.
bool WriteOutputBytes(OutputFile* out, const void* data, size_t size);

// Finishes an output: flushes, gives a replaced file its old permission bits
// (and owner and group where the process may), closes and renames the
// temporary file over the target. Returns 0, or -1 after a message naming the
// path, with the target as it was and no temporary file left.
int CommitOutput(OutputFile* out);

// Abandons an output that was not committed: closes it and removes the
// temporary file. Reports a write failure recorded by WriteOutputBytes.
void DiscardOutput(OutputFile* out);

struct OutputDiscarder {
    void operator()(OutputFile* out) const { DiscardOutput(out); }
};
// Discards the output unless it was committed when the guard goes out of scope.
using OutputGuard = std::unique_ptr<OutputFile, OutputDiscarder>;

// GDAL's nodata value of a record as a Float32 sample, its text read as GDAL
// reads it (a value beyond the Float32 range is an infinity). Returns 1 with
// *value set when the record declares one, else 0.
int NoDataValue(const GeoTiffInfo& info, float* value);

// Whether a sample is the grid's nodata value; a NaN nodata value matches every NaN.
inline bool IsNoData(const GridRecord& grid, float sample) {
    return grid.HasNoData &&
           (sample == grid.NoData || (sample != sample && grid.NoData != grid.NoData));
}

// A GridRecord with every field at its default.
GridRecord DefaultGridRecord();

// Fills the grid fields of a GridRecord from a GeoTiffInfo that ReadImage accepted.
void ImageInfoToGrid(const GeoTiffInfo& info, GridRecord* grid);

#endif
