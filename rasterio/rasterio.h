// Shared raster layer: records, image types, Float32 GeoTIFF read/write and file opening.
#ifndef RASTERIO_RASTERIO_H
#define RASTERIO_RASTERIO_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

// Size of every path field and text line buffer; a path holds at most 1023 characters.
constexpr int PATH_FIELD_SIZE = 1024;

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
};

// Codes of the enumerated GridRecord fields.
enum { ENDIAN_LITTLE = 0, ENDIAN_BIG = 1 };
enum { COORD_RAD = 0, COORD_GEO = 1, COORD_UNKNOWN = 2 };
enum { BEAM_NONE = 0, BEAM_RIGHT = 1, BEAM_LEFT = 2 };
enum { DIFSAR_UNKNOWN = -1, DIFSAR_FLATTENED = 1, DIFSAR_NOT_FLATTENED = 2 };
enum { DEM_NONE = 0, DEM_DEM = 1, DEM_DEHM = 2 };

// Closes a stream opened by FileOpen when the guard goes out of scope.
struct FileCloser {
    void operator()(FILE* fp) const { if (fp) fclose(fp); }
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

// Reads one line as a text-mode stream gives it: at most size - 1 characters,
// ending after a line feed; a carriage return right before a line feed is
// dropped. A longer line comes back in pieces. False at the end of the file
// or on a read error.
bool ReadTextLine(FILE* fp, char* line, int size);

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

// A GridRecord with every field at its default.
GridRecord DefaultGridRecord();

// Fills the grid fields of a GridRecord from a GeoTiffInfo that ReadImage accepted.
void ImageInfoToGrid(const GeoTiffInfo& info, GridRecord* grid);

#endif
