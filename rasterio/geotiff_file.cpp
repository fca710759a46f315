// Reading and writing whole Float32 GeoTIFF rasters.
#include "rasterio.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <geotiff.h>
#include <geokeys.h>
#include <tiffio.h>
#include <xtiffio.h>

// libgeotiff's private key records, which GtifFreer walks; they need the types above.
#include <geo_tiffp.h>
#include <geo_keyp.h>

namespace {

// Where a key's values lie, as the key directory names them.
constexpr uint16_t kInDirectory = 34735;  // the directory tag itself, after its entries
constexpr uint16_t kInDoubles = 34736;    // GeoDoubleParamsTag
constexpr uint16_t kInAscii = 34737;      // GeoAsciiParamsTag

// libgeotiff 1.7 copies only the first 4 + 1000 SHORTs of the directory tag
// (its MAX_VALUES), yet hands out SHORT values at any offset within the whole
// tag, read from beyond its copy. Such values are never asked for, and an
// output's directory tag stays within them, so that libgeotiff reads it back.
constexpr uint32_t kHeldDirectoryShorts = 4 + 1000;

// The directory tag as the file holds it: header, entries, SHORT values.
struct RawDirectory {
    uint16_t* shorts = nullptr;  // libtiff's own copy
    uint32_t count = 0;
};

// Count and values of an array tag. The count comes as 16 bits for a
// TIFF_VARIABLE tag (as XTIFFOpen registers the GeoTIFF tags) and as 32 bits
// for a TIFF_VARIABLE2 one; a count of the wrong width is wrong on big-endian hosts.
template <typename T>
uint32_t GetArray(TIFF* tif, uint32_t tag, T** values) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (field == nullptr || !TIFFFieldPassCount(field)) return 0;
    uint32_t count = 0;
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        if (TIFFGetField(tif, tag, &count, values) != 1) return 0;
    } else {
        uint16_t short_count = 0;
        if (TIFFGetField(tif, tag, &short_count, values) != 1) return 0;
        count = short_count;
    }
    return *values == nullptr ? 0 : count;
}

// The key directory tag of an open file; libtiff owns it while the file is open.
RawDirectory GetRawDirectory(TIFF* tif) {
    RawDirectory raw;
    raw.count = GetArray(tif, TIFFTAG_GEOKEYDIRECTORY, &raw.shorts);
    return raw;
}

struct TiffCloser {
    void operator()(TIFF* tif) const {
        if (tif) XTIFFClose(tif);
    }
};
// libgeotiff 1.7's GTIFFree frees the texts of the keys in its first MAX_KEYS
// slots only, while the keys fill slots 1 to gt_num_keys in directory order.
// The texts of later slots are freed here, slot by slot, as an id listed
// twice reaches only one of its slots by id.
void FreeTextsPastFirstSlots(GTIF* gtif) {
    for (int slot = MAX_KEYS; slot <= gtif->gt_num_keys; slot++) {
        GeoKey& key = gtif->gt_keys[slot];
        if (key.gk_type != TYPE_ASCII) continue;
        _GTIFFree(key.gk_data);
        key.gk_data = nullptr;
        key.gk_type = TYPE_UNKNOWN;
    }
}

// Prints libgeotiff's reports as its own handler does. An error means that
// GTIFNew gives up and frees what it read with GTIFFree: the texts past the
// first slots are freed before that.
void ReportKeyProblem(GTIF* gtif, int level, const char* format, ...) {
    if (level == LIBGEOTIFF_WARNING) fputs("Warning: ", stderr);
    if (level == LIBGEOTIFF_ERROR) fputs("Error: ", stderr);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    if (level == LIBGEOTIFF_ERROR && gtif != nullptr && gtif->gt_keys != nullptr)
        FreeTextsPastFirstSlots(gtif);
}

// Frees a key handle whole.
struct GtifFreer {
    void operator()(GTIF* gtif) const {
        if (!gtif) return;
        FreeTextsPastFirstSlots(gtif);
        GTIFFree(gtif);
    }
};
struct TiffBufferFreer {
    void operator()(void* buf) const {
        if (buf) _TIFFfree(buf);
    }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;
using GtifHandle = std::unique_ptr<GTIF, GtifFreer>;
using ScanlineBuffer = std::unique_ptr<void, TiffBufferFreer>;

// Whether libgeotiff holds the SHORT values of key id: inline, or within its
// copy. A single value after the entries is not held: for it libgeotiff gives
// the bytes of its own pointer to the value.
bool ShortKeyHeld(const RawDirectory& raw, int id) {
    if (raw.count < 4) return true;
    const uint32_t held = raw.count < kHeldDirectoryShorts ? raw.count : kHeldDirectoryShorts;
    for (uint32_t k = 0; k < raw.shorts[3] && 4 + 4 * k + 3 < raw.count; k++) {
        const uint16_t* e = raw.shorts + 4 + 4 * k;
        if (e[0] == id && e[1] == kInDirectory &&
            (e[2] == 1 || static_cast<uint32_t>(e[3]) + e[2] > held))
            return false;
    }
    return true;
}

// Reads one SHORT geokey; a key of another type or without a value is left alone,
// since GTIFKeyGet copies as many bytes as the key's own type holds.
void GetShortKey(GTIF* gtif, const RawDirectory& raw, geokey_t key, uint16_t* field) {
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    if (GTIFKeyInfo(gtif, key, &size, &type) >= 1 && type == TYPE_SHORT && size == 2 &&
        ShortKeyHeld(raw, key)) {
        unsigned short value = 0;
        if (GTIFKeyGet(gtif, key, &value, 0, 1) == 1) *field = value;
    }
}

void GetDoubleKey(GTIF* gtif, geokey_t key, double* field) {
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    if (GTIFKeyInfo(gtif, key, &size, &type) >= 1 && type == TYPE_DOUBLE && size == 8) {
        double value = 0.0;
        if (GTIFKeyGet(gtif, key, &value, 0, 1) == 1) *field = value;
    }
}

// Reads an ASCII geokey whole, then keeps its first 1023 characters.
void GetAsciiKey(GTIF* gtif, geokey_t key, char* field) {
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    int count = GTIFKeyInfo(gtif, key, &size, &type);
    if (count < 1 || type != TYPE_ASCII) return;
    std::vector<char> text(static_cast<size_t>(count) + 1, '\0');
    if (GTIFKeyGet(gtif, key, text.data(), 0, count) < 1) return;
    text[static_cast<size_t>(count)] = '\0';
    snprintf(field, PATH_FIELD_SIZE, "%s", text.data());
}

// Codecs that take a predictor; only they know its tag, and asking another
// codec for it would read an unknown field.
bool CodecTakesPredictor(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        return TIFFIsCODECConfigured(compression) == 1;
    default:
        return false;
    }
}

// GDAL's private tags, known to libtiff through a tag extender so that
// reading a GDAL file prints no "Unknown field" warning.
const TIFFFieldInfo kGdalFields[] = {
    {TIFFTAG_GDAL_METADATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char*>("GDALMetadata")},
    {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char*>("GDALNoDataValue")},
};

// libtiff keeps one extender for the process; each installed one calls the
// one before it, so this slot is written once and only read afterwards.
TIFFExtendProc g_parent_extender = nullptr;

void ExtendWithGdalTags(TIFF* tif) {
    if (g_parent_extender) g_parent_extender(tif);
    TIFFMergeFieldInfo(tif, kGdalFields, sizeof kGdalFields / sizeof kGdalFields[0]);
}

// Installs the GDAL tags once, after libgeotiff's own extender, before a file is opened.
void RegisterGdalTags() {
    static const bool installed = [] {
        XTIFFInitialize();
        g_parent_extender = TIFFSetTagExtender(ExtendWithGdalTags);
        return true;
    }();
    (void)installed;
}

// The text of an ASCII tag, or null when the file lacks it. A tag that was
// not registered comes with a count first, so it is not read as a string.
const char* AsciiTag(TIFF* tif, uint32_t tag) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    const char* text = nullptr;
    if (field == nullptr || TIFFFieldPassCount(field) || TIFFFieldDataType(field) != TIFF_ASCII)
        return nullptr;
    return TIFFGetField(tif, tag, &text) == 1 ? text : nullptr;
}

// Copies one key, of any type and count, into the record's pools. Returns
// false when it does not fit, or libgeotiff does not hold its SHORT values.
bool HoldKey(GTIF* gtif, const RawDirectory& raw, int id, tagtype_t type, int count,
             GeoKeyDirectory* dir) {
    if (dir->KeyCount >= static_cast<uint32_t>(MAX_GEO_KEYS)) return false;
    GeoKeyEntry& entry = dir->Keys[dir->KeyCount];
    const geokey_t key = static_cast<geokey_t>(id);
    const uint32_t n = static_cast<uint32_t>(count);
    entry.Id = static_cast<uint16_t>(id);
    entry.Count = n;
    if (type == TYPE_SHORT) {
        if (dir->ShortCount + n > static_cast<uint32_t>(MAX_GEO_SHORTS) || !ShortKeyHeld(raw, id))
            return false;
        entry.Type = GEOKEY_SHORT;
        entry.Offset = dir->ShortCount;
        if (GTIFKeyGet(gtif, key, &dir->Shorts[entry.Offset], 0, count) != count) return false;
        dir->ShortCount += n;
    } else if (type == TYPE_DOUBLE) {
        if (dir->DoubleCount + n > static_cast<uint32_t>(MAX_GEO_DOUBLES)) return false;
        entry.Type = GEOKEY_DOUBLE;
        entry.Offset = dir->DoubleCount;
        if (GTIFKeyGet(gtif, key, &dir->Doubles[entry.Offset], 0, count) != count) return false;
        dir->DoubleCount += n;
    } else if (type == TYPE_ASCII) {
        // The count includes the closing NUL, which GTIFKeyGet writes.
        if (dir->AsciiCount + n > static_cast<uint32_t>(MAX_GEO_ASCII)) return false;
        entry.Type = GEOKEY_ASCII;
        entry.Offset = dir->AsciiCount;
        if (GTIFKeyGet(gtif, key, &dir->Ascii[entry.Offset], 0, count) != count) return false;
        dir->AsciiCount += n;
    } else {
        return false;
    }
    dir->KeyCount++;
    return true;
}

// SHORTs of the directory tag written for a key set: header, entries, and
// the values of SHORT keys of several.
uint64_t DirectoryShorts(const GeoKeyDirectory& dir) {
    uint64_t shorts = 4 + 4 * static_cast<uint64_t>(dir.KeyCount);
    for (uint32_t k = 0; k < dir.KeyCount && k < static_cast<uint32_t>(MAX_GEO_KEYS); k++) {
        if (dir.Keys[k].Type == GEOKEY_SHORT && dir.Keys[k].Count > 1) shorts += dir.Keys[k].Count;
    }
    return shorts;
}

// Copies the file's whole key set with its version numbers. A key that does
// not fit, or a set whose directory tag libgeotiff would not read back whole,
// marks the copy incomplete; the keys are still taken, for reading.
void ReadGeoKeys(GTIF* gtif, const RawDirectory& raw, GeoKeyDirectory* dir) {
    int versions[3] = {0, 0, 0};
    int key_count = 0;
    GTIFDirectoryInfo(gtif, versions, &key_count);
    for (int k = 0; k < 3; k++) dir->Version[k] = static_cast<uint16_t>(versions[k]);
    // libgeotiff offers no key list: every 16-bit id is asked for in turn
    // (it indexes them directly) until all its keys are found.
    int found = 0;
    for (int id = 0; id <= 65535 && found < key_count; id++) {
        int size = 0;
        tagtype_t type = TYPE_UNKNOWN;
        const int count = GTIFKeyInfo(gtif, static_cast<geokey_t>(id), &size, &type);
        if (count < 1) continue;
        found++;
        if (!HoldKey(gtif, raw, id, type, count, dir)) dir->Incomplete = 1;
    }
    // An id listed twice is one key to libgeotiff, and a key of no values none.
    if (found < key_count) dir->Incomplete = 1;
    if (DirectoryShorts(*dir) > kHeldDirectoryShorts) dir->Incomplete = 1;
}

// Fields a file may lack start from the TIFF standard's defaults, so a file
// without an Orientation tag (GDAL omits it) is read as top-left.
void StartInfo(GeoTiffInfo* info) {
    memset(info, 0, sizeof *info);
    info->SamplesPerPixel = 1;
    info->BitsPerSample = 1;
    info->Photometric = PHOTOMETRIC_MINISBLACK;
    info->FillOrder = FILLORDER_MSB2LSB;
    info->Compression = COMPRESSION_NONE;
    info->Orientation = ORIENTATION_TOPLEFT;
    info->ResolutionUnit = RESUNIT_INCH;
    info->PlanarConfig = PLANARCONFIG_CONTIG;
    info->RowsPerStrip = UINT32_MAX;
    info->SampleFormat = SAMPLEFORMAT_UINT;
    info->Predictor = PREDICTOR_NONE;
}

// Whether the first strip of the file at path decodes to at least bytes. A
// compressed strip's decoded size shows only by decoding it, so it is decoded
// into growing buffers (on a handle of its own, which leaves the reader's
// decoder untouched) before a line of the size the header claims is taken.
bool FirstStripHolds(const char* path, uint64_t bytes) {
    constexpr uint64_t kFirstProbe = 1u << 20;
    if (bytes <= kFirstProbe) return true;
    TiffHandle tif(XTIFFOpen(path, "rc"));
    if (!tif) return false;
    ScanlineBuffer probe;
    for (uint64_t size = kFirstProbe; size < bytes; size *= 2) {
        probe.reset(_TIFFmalloc(static_cast<tmsize_t>(size)));
        if (!probe ||
            TIFFReadEncodedStrip(tif.get(), 0, probe.get(), static_cast<tmsize_t>(size)) !=
                static_cast<tmsize_t>(size)) {
            return false;
        }
    }
    return true;
}

// The first touch of a fresh raster-sized buffer costs a page fault per 4 KB
// page; asking for huge pages makes that a fault per 2 MB.
void AdviseHugePages(void* start, uint64_t bytes) {
    const uintptr_t huge = 2u << 20;
    if (bytes < 4 * huge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Fills info from the tags and geokeys of an open file. Returns 0, or -1 when
// the tie point or the pixel scale is missing or short, with the georeferencing
// fields left at zero.
int ReadImageInfo(TIFF* tif, GTIF* gtif, GeoTiffInfo* info) {
    StartInfo(info);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info->Width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info->Height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &info->BitsPerSample);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &info->SamplesPerPixel);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &info->SampleFormat);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &info->Compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &info->Photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &info->FillOrder);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &info->PlanarConfig);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &info->Orientation);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &info->ResolutionUnit);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &info->RowsPerStrip);
    if (CodecTakesPredictor(info->Compression))
        TIFFGetField(tif, TIFFTAG_PREDICTOR, &info->Predictor);
    const char* nodata = AsciiTag(tif, TIFFTAG_GDAL_NODATA);
    if (nodata != nullptr) {
        info->HasNoData = strlen(nodata) < sizeof info->NoData ? 1 : -1;
        if (info->HasNoData == 1) snprintf(info->NoData, sizeof info->NoData, "%s", nodata);
    }

    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1) {
        info->ExtraSamplesCount = extra_count;
        for (int k = 0; k < extra_count && k < MAX_EXTRA_SAMPLES && extra != nullptr; k++) {
            info->ExtraSamples[k] = extra[k];
        }
    }

    // Orientations that flip x are refused by ReadImage; they keep +1 here.
    double x_factor = 1.0;
    double y_factor = -1.0;
    if (info->Orientation == ORIENTATION_BOTLEFT || info->Orientation == ORIENTATION_LEFTBOT) {
        y_factor = 1.0;
    }

    int status = 0;
    double* tie = nullptr;
    double* scale = nullptr;
    const uint32_t tie_count = GetArray(tif, TIFFTAG_GEOTIEPOINTS, &tie);
    const uint32_t scale_count = GetArray(tif, TIFFTAG_GEOPIXELSCALE, &scale);
    if (tie_count >= 5 && scale_count >= 2) {
        info->PixelSizeX = x_factor * scale[0];
        info->PixelSizeY = y_factor * scale[1];
        // The tie point may sit at any raster position (I, J); the origin is
        // the position of pixel (0, 0).
        info->OriginX = tie[3] - tie[0] * info->PixelSizeX;
        info->OriginY = tie[4] - tie[1] * info->PixelSizeY;
    } else {
        status = -1;
    }

    const RawDirectory raw = GetRawDirectory(tif);
    GetShortKey(gtif, raw, GTModelTypeGeoKey, &info->ModelType);
    GetShortKey(gtif, raw, GTRasterTypeGeoKey, &info->RasterType);
    GetAsciiKey(gtif, GTCitationGeoKey, info->Citation);
    GetShortKey(gtif, raw, GeographicTypeGeoKey, &info->GeographicType);
    GetAsciiKey(gtif, GeogCitationGeoKey, info->GeogCitation);
    GetShortKey(gtif, raw, GeogAngularUnitsGeoKey, &info->GeogAngularUnits);
    GetShortKey(gtif, raw, GeogLinearUnitsGeoKey, &info->GeogLinearUnits);
    GetShortKey(gtif, raw, GeogGeodeticDatumGeoKey, &info->GeogGeodeticDatum);
    GetShortKey(gtif, raw, GeogEllipsoidGeoKey, &info->GeogEllipsoid);
    GetDoubleKey(gtif, GeogSemiMajorAxisGeoKey, &info->GeogSemiMajorAxis);
    GetDoubleKey(gtif, GeogInvFlatteningGeoKey, &info->GeogInvFlattening);
    ReadGeoKeys(gtif, raw, &info->GeoKeys);
    return status;
}

}  // namespace

int ComponentsOfImage(const GeoTiffInfo& info) {
    return info.ExtraSamplesCount == 1 ? 2 : 1;
}

uint64_t SampleCount(const GeoTiffInfo& info) {
    return static_cast<uint64_t>(ComponentsOfImage(info)) * info.Width * info.Height;
}

namespace {

// The most, in percent of the samples, that a codec writes for data it cannot
// compress. LZW spends up to 12 bits on a byte, and a clear code now and then;
// Deflate, ZSTD, LZMA and PackBits add under 1 %. A codec not listed is given
// LZW's share.
uint64_t WorstCodecPercent(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 100;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
    case COMPRESSION_PACKBITS:
        return 101;
    default:
        return 151;
    }
}

}  // namespace

bool OutputNeedsBigTiff(const GeoTiffInfo& info) {
    // 128 bits: the largest raster's byte count passes 64 bits.
    using Wide = unsigned __int128;
    constexpr uint64_t kClassicData = 4200000000u;  // GDAL's limit for the samples
    constexpr uint64_t kClassicFile = UINT32_MAX;   // a classic TIFF's 32-bit offsets
    const Wide samples = static_cast<Wide>(info.Width) * info.Height * ComponentsOfImage(info) * 4;
    const Wide data = samples * WorstCodecPercent(info.Compression) / 100;
    // Each strip costs an offset and a byte count, and when compressed the
    // codec's own header and end marks (xz's, the largest, about 60 bytes);
    // the tags, key tags and nodata text fit in 1 MiB.
    const uint64_t height = info.Height;
    const uint64_t rows =
        info.RowsPerStrip == 0 || info.RowsPerStrip > height ? height : info.RowsPerStrip;
    const bool separate =
        ComponentsOfImage(info) == 2 && info.PlanarConfig == PLANARCONFIG_SEPARATE;
    const Wide strips =
        rows == 0 ? 0 : static_cast<Wide>((height + rows - 1) / rows) * (separate ? 2 : 1);
    const Wide per_strip = info.Compression == COMPRESSION_NONE ? 8 : 8 + 128;
    const Wide file = data + strips * per_strip + (1u << 20);
    return data > kClassicData || file > kClassicFile;
}

int ReadImage(const char* path, GeoTiffInfo* info, float** buffer) {
    RegisterGdalTags();
    // "c": no strip chopping, which would make libtiff report a made-up
    // RowsPerStrip for a large uncompressed strip, and the output carry it.
    TiffHandle tif(XTIFFOpen(path, "rc"));
    if (!tif) return 1;
    GtifHandle gtif(GTIFNewEx(tif.get(), ReportKeyProblem, nullptr));
    if (!gtif) {
        // libgeotiff refuses some directories (an unknown version) without a word.
        fprintf(stderr, "%s: cannot load the GeoTIFF key directory\n", path);
        return 1;
    }

    int georef = ReadImageInfo(tif.get(), gtif.get(), info);
    if (info->BitsPerSample != 32 || info->SampleFormat != SAMPLEFORMAT_IEEEFP) {
        printf("INVALID DATA FORMAT (MUST BE FLOAT32)\n");
        return -1;
    }
    if (info->Orientation != ORIENTATION_TOPLEFT) {
        printf("INVALID DATA FORMAT (MUST BE ORIENTATION_TOPLEFT)\n");
        return -1;
    }
    if (info->ExtraSamplesCount >= 2) {
        printf("INVALID NUM OB BAND (MUST BE LESS THAN 2)\n");
        return -1;
    }
    // Without this, 2 samples and no ExtraSamples tag would be read as one
    // component and written back with half of each line unset.
    if (info->SamplesPerPixel != 1 + info->ExtraSamplesCount) {
        printf("INVALID NUM OF SAMPLES (SamplesPerPixel %u WITH %u EXTRA SAMPLES)\n",
               static_cast<unsigned>(info->SamplesPerPixel),
               static_cast<unsigned>(info->ExtraSamplesCount));
        return -1;
    }
    if (georef != 0) {
        printf("INVALID GEOREFERENCE (ModelTiepointTag AND ModelPixelScaleTag REQUIRED)\n");
        return -1;
    }
    // A scale of 0, NaN or infinity places no pixel. A negative one is refused
    // too: outputs carry its absolute value, so they would come back flipped.
    // Only top-left files get here, whose PixelSizeY is the negated scale.
    if (!(info->PixelSizeX > 0.0 && std::isfinite(info->PixelSizeX) && info->PixelSizeY < 0.0 &&
          std::isfinite(info->PixelSizeY))) {
        printf("INVALID GEOREFERENCE (ModelPixelScaleTag MUST BE POSITIVE AND FINITE)\n");
        return -1;
    }
    if (!std::isfinite(info->OriginX) || !std::isfinite(info->OriginY)) {
        printf("INVALID GEOREFERENCE (ModelTiepointTag MUST GIVE A FINITE ORIGIN)\n");
        return -1;
    }
    // Cut short, the text could name another value than the file's.
    if (info->HasNoData < 0) {
        printf("INVALID GDAL_NODATA (LONGER THAN %d CHARACTERS)\n", NODATA_FIELD_SIZE - 1);
        return -1;
    }

    const uint64_t comps = ComponentsOfImage(*info);
    const uint64_t width = info->Width;
    const uint64_t height = info->Height;
    const bool separate = comps == 2 && info->PlanarConfig != PLANARCONFIG_CONTIG;
    // Bytes of one line in one read: a whole pixel-interleaved line, or one plane's line.
    const uint64_t read_floats = separate ? width : comps * width;
    const uint64_t total_floats = SampleCount(*info);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
        total_floats > SIZE_MAX / sizeof(float) ||
        total_floats > static_cast<uint64_t>(PTRDIFF_MAX) / sizeof(float)) {
        printf("INVALID IMAGE SIZE (%llu x %llu)\n", static_cast<unsigned long long>(width),
               static_cast<unsigned long long>(height));
        return -1;
    }
    const tmsize_t scanline_size = TIFFScanlineSize(tif.get());
    if (scanline_size <= 0 || static_cast<uint64_t>(scanline_size) < read_floats * sizeof(float) ||
        !FirstStripHolds(path, static_cast<uint64_t>(scanline_size))) {
        printf("[ERROR] read geotiff error happened.\n");
        return -1;
    }

    // A line that fills the scanline exactly is read straight into place.
    const bool direct = static_cast<uint64_t>(scanline_size) == read_floats * sizeof(float);
    // One allocation of the whole raster when the file is large enough to
    // plausibly hold it (no codec libtiff uses packs more than about 1:1024 in
    // practice). Otherwise the buffer grows with the lines actually read, so a
    // header that claims a huge image costs no huge allocation. Growing is the
    // exception: a moved buffer is slow to touch again on first use.
    SampleBuffer samples;
    uint64_t capacity = 0;
    struct stat st;
    const uint64_t total_bytes = total_floats * sizeof(float);
    if (fstat(TIFFFileno(tif.get()), &st) == 0 && st.st_size > 0 &&
        total_bytes / 1024 <= static_cast<uint64_t>(st.st_size)) {
        samples.reset(static_cast<float*>(malloc(total_bytes)));
        if (!samples) {
            printf("[ERROR] cannot allocate memory for the image (%llu bytes).\n",
                   static_cast<unsigned long long>(total_bytes));
            return -1;
        }
        capacity = total_floats;
        AdviseHugePages(samples.get(), total_bytes);
    }
    ScanlineBuffer scanline(direct ? nullptr : _TIFFmalloc(scanline_size));
    if (!direct && !scanline) {
        printf("[ERROR] cannot allocate memory for the image (%llu bytes).\n",
               static_cast<unsigned long long>(total_floats * sizeof(float)));
        return -1;
    }

    const uint64_t stride = comps * width;
    const uint16_t planes = separate ? 2 : 1;
    // Plane by plane: compressed strips decode forward only, so alternating
    // planes line by line fails once a strip holds more than one line.
    for (uint16_t plane = 0; plane < planes; plane++) {
        for (uint64_t l = 0; l < height; l++) {
            const uint64_t need = l * stride + plane * width + read_floats;
            if (need > capacity) {
                uint64_t grown = capacity > total_floats / 2 ? total_floats : capacity * 2;
                if (grown < need) grown = need;
                float* more = static_cast<float*>(realloc(samples.get(), grown * sizeof(float)));
                if (more == nullptr) {
                    printf("[ERROR] cannot allocate memory for the image (%llu bytes).\n",
                           static_cast<unsigned long long>(total_floats * sizeof(float)));
                    return -1;
                }
                samples.release();
                samples.reset(more);
                capacity = grown;
            }
            float* dst = samples.get() + l * stride + plane * width;
            void* target = direct ? static_cast<void*>(dst) : scanline.get();
            if (TIFFReadScanline(tif.get(), target, static_cast<uint32_t>(l), plane) < 0) {
                printf("[ERROR] read geotiff error happened.\n");
                return -1;
            }
            if (!direct) memcpy(dst, scanline.get(), read_floats * sizeof(float));
        }
    }
    *buffer = samples.release();
    return 0;
}

namespace {

// Reports a step of the write that libtiff fails silently.
int WriteFailed(TIFF* t, const char* what) {
    TIFFError("WriteImage", "%s: %s", TIFFFileName(t), what);
    return -1;
}

// libtiff passes the counts of these tags, and libgeotiff reads them back, as
// 16 bits; every entry holds 16-bit counts and offsets too.
static_assert(4 + 4 * MAX_GEO_KEYS + MAX_GEO_SHORTS <= UINT16_MAX, "directory tag count");
static_assert(MAX_GEO_DOUBLES <= UINT16_MAX && MAX_GEO_ASCII <= UINT16_MAX, "value offsets");

// Sets the record's key set as the three GeoKey tags. The directory holds a
// header (version numbers, key count), then per key in ascending id {id,
// location, count, value or offset}: a SHORT key of one value inline, of
// several values appended after the entries; DOUBLE and ASCII keys in their
// own tags. Each text ends with '|', which GeoTIFF readers turn back into the
// NUL. A record without keys gets no tags. Returns 0, or -1 when a count does
// not fit or libtiff refuses a tag.
int SetGeoKeyTags(TIFF* t, const GeoKeyDirectory& dir) {
    if (dir.KeyCount == 0) return 0;
    std::vector<uint16_t> directory = {dir.Version[0], dir.Version[1], dir.Version[2],
                                       static_cast<uint16_t>(dir.KeyCount)};
    std::vector<uint16_t> shorts;
    std::vector<double> doubles;
    std::string ascii;
    const uint64_t first_value = 4 + 4 * static_cast<uint64_t>(dir.KeyCount);
    bool fits = dir.KeyCount <= UINT16_MAX;
    for (uint32_t k = 0; k < dir.KeyCount; k++) {
        const GeoKeyEntry& e = dir.Keys[k];
        uint64_t location = 0;
        uint64_t count = e.Count;
        uint64_t value = 0;
        if (e.Type == GEOKEY_SHORT && e.Count == 1) {
            value = dir.Shorts[e.Offset];
        } else if (e.Type == GEOKEY_SHORT) {
            location = kInDirectory;
            value = first_value + shorts.size();
            shorts.insert(shorts.end(), &dir.Shorts[e.Offset], &dir.Shorts[e.Offset] + e.Count);
        } else if (e.Type == GEOKEY_DOUBLE) {
            location = kInDoubles;
            value = doubles.size();
            doubles.insert(doubles.end(), &dir.Doubles[e.Offset], &dir.Doubles[e.Offset] + e.Count);
        } else {
            const char* text = &dir.Ascii[e.Offset];
            const size_t length = strnlen(text, e.Count);
            location = kInAscii;
            count = length + 1;
            value = ascii.size();
            ascii.append(text, length);
            ascii += '|';
        }
        fits = fits && count <= UINT16_MAX && value <= UINT16_MAX;
        directory.insert(directory.end(),
                         {e.Id, static_cast<uint16_t>(location), static_cast<uint16_t>(count),
                          static_cast<uint16_t>(value)});
    }
    directory.insert(directory.end(), shorts.begin(), shorts.end());
    if (!fits || directory.size() > UINT16_MAX || doubles.size() > UINT16_MAX) return -1;
    if (TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(directory.size()),
                     directory.data()) != 1) {
        return -1;
    }
    if (!doubles.empty() && TIFFSetField(t, TIFFTAG_GEODOUBLEPARAMS,
                                         static_cast<int>(doubles.size()), doubles.data()) != 1) {
        return -1;
    }
    if (!ascii.empty() && TIFFSetField(t, TIFFTAG_GEOASCIIPARAMS, ascii.c_str()) != 1) return -1;
    return 0;
}

// Sets the tags and keys of info on an open output, writes every line of the
// buffer and flushes. Returns 0, or -1 at the first step that fails.
int WriteTiffContents(TIFF* t, const GeoTiffInfo& info, const float* buffer) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, info.Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, info.Height);
    TIFFSetField(t, TIFFTAG_COMPRESSION, info.Compression);
    if ((info.Predictor == PREDICTOR_HORIZONTAL || info.Predictor == PREDICTOR_FLOATINGPOINT) &&
        CodecTakesPredictor(info.Compression)) {
        TIFFSetField(t, TIFFTAG_PREDICTOR, info.Predictor);
    }
    TIFFSetField(t, TIFFTAG_ORIENTATION, info.Orientation);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, info.Photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, info.PlanarConfig);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, info.BitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, info.SamplesPerPixel);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, info.RowsPerStrip);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, info.SampleFormat);
    if (info.ExtraSamplesCount == 1) {
        uint16_t extra = info.ExtraSamples[0];
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    double tiepoint[6] = {0.0, 0.0, 0.0, info.OriginX, info.OriginY, 0.0};
    double scale[3] = {info.PixelSizeX, std::fabs(info.PixelSizeY), 0.0};
    TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
    TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, 3, scale);
    if (info.HasNoData == 1) TIFFSetField(t, TIFFTAG_GDAL_NODATA, info.NoData);

    if (SetGeoKeyTags(t, info.GeoKeys) != 0)
        return WriteFailed(t, "libtiff refused the GeoKey tags of the input");

    const uint64_t comps = ComponentsOfImage(info);
    const uint64_t width = info.Width;
    const uint64_t height = info.Height;
    const bool separate = comps == 2 && info.PlanarConfig == PLANARCONFIG_SEPARATE;
    const uint64_t line_floats = separate ? width : comps * width;
    const uint64_t stride = comps * width;
    const tmsize_t scanline_size = TIFFScanlineSize(t);
    ScanlineBuffer scanline(scanline_size > 0 ? _TIFFmalloc(scanline_size) : nullptr);
    if (!scanline || static_cast<uint64_t>(scanline_size) < line_floats * sizeof(float)) {
        return WriteFailed(t, "cannot allocate the scanline buffer");
    }
    const uint16_t planes = separate ? 2 : 1;
    // The sample buffer itself is never handed to libtiff, which may
    // encode in place; each line goes through the scanline buffer.
    for (uint16_t plane = 0; plane < planes; plane++) {
        for (uint64_t l = 0; l < height; l++) {
            memcpy(scanline.get(), buffer + l * stride + plane * width,
                   line_floats * sizeof(float));
            if (TIFFWriteScanline(t, scanline.get(), static_cast<uint32_t>(l), plane) <= 0) {
                TIFFError("WriteImage", "failed in WriteScanline\n");
                return -1;
            }
        }
    }
    return TIFFFlush(t) == 1 ? 0 : -1;
}

// libtiff's I/O on the output's descriptor. Writes are recorded in the
// OutputFile, so a failure that libtiff does not pass on still fails the commit.
tmsize_t OutputTiffRead(thandle_t handle, void* data, tmsize_t size) {
    const int fd = static_cast<OutputFile*>(handle)->fd;
    char* p = static_cast<char*>(data);
    tmsize_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, p + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

tmsize_t OutputTiffWrite(thandle_t handle, void* data, tmsize_t size) {
    if (size < 0) return -1;
    return WriteOutputBytes(static_cast<OutputFile*>(handle), data, static_cast<size_t>(size))
               ? size
               : -1;
}

toff_t OutputTiffSeek(thandle_t handle, toff_t offset, int whence) {
    if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(
        lseek(static_cast<OutputFile*>(handle)->fd, static_cast<off_t>(offset), whence));
}

// The descriptor stays open: CommitOutput still sets its mode and checks its close.
int OutputTiffClose(thandle_t) {
    return 0;
}

toff_t OutputTiffSize(thandle_t handle) {
    struct stat st;
    if (fstat(static_cast<OutputFile*>(handle)->fd, &st) != 0) return 0;
    return static_cast<toff_t>(st.st_size);
}

int OutputTiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void OutputTiffUnmap(thandle_t, void*, toff_t) {}

// Whether the record holds its whole key set, each key in ascending id with
// its values inside its pool, as ReadImage fills it.
bool KeySetWhole(const GeoKeyDirectory& dir) {
    if (dir.Incomplete != 0 || dir.KeyCount > static_cast<uint32_t>(MAX_GEO_KEYS) ||
        dir.ShortCount > static_cast<uint32_t>(MAX_GEO_SHORTS) ||
        dir.DoubleCount > static_cast<uint32_t>(MAX_GEO_DOUBLES) ||
        dir.AsciiCount > static_cast<uint32_t>(MAX_GEO_ASCII) ||
        DirectoryShorts(dir) > kHeldDirectoryShorts) {
        return false;
    }
    for (uint32_t k = 0; k < dir.KeyCount; k++) {
        const GeoKeyEntry& e = dir.Keys[k];
        const uint64_t end = static_cast<uint64_t>(e.Offset) + e.Count;
        const uint32_t pool = e.Type == GEOKEY_SHORT    ? dir.ShortCount
                              : e.Type == GEOKEY_DOUBLE ? dir.DoubleCount
                              : e.Type == GEOKEY_ASCII  ? dir.AsciiCount
                                                        : 0;
        if (e.Count == 0 || end > pool || (k > 0 && e.Id <= dir.Keys[k - 1].Id)) return false;
    }
    return true;
}

// An output carries all of the input's keys or is not written at all.
bool KeysCarried(const char* path, const GeoTiffInfo& info) {
    if (KeySetWhole(info.GeoKeys)) return true;
    fprintf(stderr,
            "%s: not written: the input's GeoKey directory cannot be carried (more than %d keys, "
            "%d SHORT values, %d DOUBLE values or %d ASCII characters, a directory tag of more "
            "than %u values, or a key listed twice or whose values libgeotiff does not give)\n",
            path, MAX_GEO_KEYS, MAX_GEO_SHORTS, MAX_GEO_DOUBLES, MAX_GEO_ASCII,
            static_cast<unsigned>(kHeldDirectoryShorts));
    return false;
}

}  // namespace

int WriteImage(const char* path, const GeoTiffInfo& info, const float* buffer) {
    if (!KeysCarried(path, info)) return -1;
    RegisterGdalTags();
    OutputFile out;
    if (OpenOutput(path, OUTPUT_GEOTIFF, &out) != 0) return -1;
    OutputGuard guard(&out);
    int status = -1;
    {
        // The TIFF goes through the descriptor that created the temporary
        // file; libtiff never opens anything by name.
        TiffHandle tif(XTIFFClientOpen(
            path, OutputNeedsBigTiff(info) ? "w8" : "w", &out, OutputTiffRead, OutputTiffWrite,
            OutputTiffSeek, OutputTiffClose, OutputTiffSize, OutputTiffMap, OutputTiffUnmap));
        if (tif) status = WriteTiffContents(tif.get(), info, buffer);
    }
    if (status != 0) return -1;
    return CommitOutput(&out);
}
