// What an output carries from its input besides the pixels: the whole GeoKey
// directory key for key, GDAL's nodata tag and value, and the predictor.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <geotiff.h>
#include <geokeys.h>
#include <tiffio.h>
#include <xtiffio.h>

#include "rasterio.h"
#include "testsupport.h"

using namespace testsupport;

namespace {

// GDAL's private tags, registered on the fixture's own handle only: the test
// must not lean on the registration that the code under test makes.
const TIFFFieldInfo kGdalFields[] = {
    {TIFFTAG_GDAL_METADATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char*>("GDALMetadata")},
    {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char*>("GDALNoDataValue")},
};

const std::vector<float> kSamples = {1.5f, -2.0f, 0.0f, 4.25f, -9999.0f, 6.0f};

// A 3x2 Float32 fixture written with libtiff and libgeotiff directly; extra()
// sets further tags and keys on the open file before its lines go in.
bool write_fixture(const std::string& path, const std::function<void(TIFF*, GTIF*)>& extra) {
    TIFF* tif = XTIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFMergeFieldInfo(tif, kGdalFields, 2);
    GTIF* gtif = GTIFNew(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    double tie[6] = {0, 0, 0, 130.0, 35.0, 0};
    double scale[3] = {0.5, 0.25, 0};
    TIFFSetField(tif, TIFFTAG_GEOTIEPOINTS, 6, tie);
    TIFFSetField(tif, TIFFTAG_GEOPIXELSCALE, 3, scale);
    if (gtif) extra(tif, gtif);
    bool ok = gtif != nullptr;
    for (uint32_t l = 0; l < 2 && ok; l++) {
        std::vector<float> line(kSamples.begin() + 3 * l, kSamples.begin() + 3 * l + 3);
        ok = TIFFWriteScanline(tif, line.data(), l, 0) == 1;
    }
    if (gtif) {
        GTIFWriteKeys(gtif);
        GTIFFree(gtif);
    }
    XTIFFClose(tif);
    return ok;
}

// A key type for a raw key whose values would lie in a tag that holds no keys.
constexpr int kKeyInNoKeyTag = 0;

// One key as a test states it: its id and its values of one type.
struct Key {
    int id;
    int type;  // GEOKEY_SHORT, GEOKEY_DOUBLE, GEOKEY_ASCII or kKeyInNoKeyTag
    std::vector<double> numbers;
    std::string text;
};

Key short_key(int id, int v) {
    return {id, GEOKEY_SHORT, {static_cast<double>(v)}, ""};
}
Key double_key(int id, std::vector<double> v) {
    return {id, GEOKEY_DOUBLE, v, ""};
}
Key ascii_key(int id, const std::string& t) {
    return {id, GEOKEY_ASCII, {}, t};
}

void set_keys(GTIF* gtif, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        const geokey_t id = static_cast<geokey_t>(k.id);
        if (k.type == GEOKEY_SHORT) {
            GTIFKeySet(gtif, id, TYPE_SHORT, 1, static_cast<int>(k.numbers[0]));
        } else if (k.type == GEOKEY_DOUBLE && k.numbers.size() == 1) {
            GTIFKeySet(gtif, id, TYPE_DOUBLE, 1, k.numbers[0]);
        } else if (k.type == GEOKEY_DOUBLE) {
            GTIFKeySet(gtif, id, TYPE_DOUBLE, static_cast<int>(k.numbers.size()), k.numbers.data());
        } else {
            GTIFKeySet(gtif, id, TYPE_ASCII, 0, k.text.c_str());
        }
    }
}

// Sets keys as the raw directory tag and its two value tags, for key sets that
// libgeotiff's writer cannot make (100 keys or more, SHORT keys of several
// values): per key {id, location, count, value or offset}, several SHORT
// values after the entries, texts ended by '|'.
void set_raw_keys(TIFF* t, const int versions[3], const std::vector<Key>& keys) {
    std::vector<uint16_t> dir = {uint16_t(versions[0]), uint16_t(versions[1]),
                                 uint16_t(versions[2]), uint16_t(keys.size())};
    std::vector<uint16_t> shorts;
    std::vector<double> doubles;
    std::string ascii;
    for (const Key& k : keys) {
        if (k.type == kKeyInNoKeyTag) {
            dir.insert(dir.end(), {uint16_t(k.id), 33550, 1, 0});
        } else if (k.type == GEOKEY_SHORT && k.numbers.size() == 1) {
            dir.insert(dir.end(), {uint16_t(k.id), 0, 1, uint16_t(k.numbers[0])});
        } else if (k.type == GEOKEY_SHORT) {
            dir.insert(dir.end(), {uint16_t(k.id), 34735, uint16_t(k.numbers.size()),
                                   uint16_t(4 + 4 * keys.size() + shorts.size())});
            shorts.insert(shorts.end(), k.numbers.begin(), k.numbers.end());
        } else if (k.type == GEOKEY_DOUBLE) {
            dir.insert(dir.end(), {uint16_t(k.id), 34736, uint16_t(k.numbers.size()),
                                   uint16_t(doubles.size())});
            doubles.insert(doubles.end(), k.numbers.begin(), k.numbers.end());
        } else {
            dir.insert(dir.end(), {uint16_t(k.id), 34737, uint16_t(k.text.size() + 1),
                                   uint16_t(ascii.size())});
            ascii += k.text + "|";
        }
    }
    dir.insert(dir.end(), shorts.begin(), shorts.end());
    TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(dir.size()), dir.data());
    if (!doubles.empty())
        TIFFSetField(t, TIFFTAG_GEODOUBLEPARAMS, static_cast<int>(doubles.size()), doubles.data());
    if (!ascii.empty()) TIFFSetField(t, TIFFTAG_GEOASCIIPARAMS, ascii.c_str());
}

// n keys in id order: the geographic ones, then SHORT, DOUBLE and ASCII keys
// in turn, then a last key of the given type.
std::vector<Key> many_keys(int n, int last_type) {
    std::vector<Key> keys = {short_key(GTModelTypeGeoKey, 2), short_key(GTRasterTypeGeoKey, 1),
                             short_key(GeographicTypeGeoKey, 4326)};
    for (int k = 0; static_cast<int>(keys.size()) < n - 1; k++) {
        const int id = 5000 + k;
        if (k % 3 == 0) keys.push_back(short_key(id, k));
        if (k % 3 == 1) keys.push_back(double_key(id, {k + 0.25}));
        if (k % 3 == 2) keys.push_back(ascii_key(id, "text " + std::to_string(k)));
    }
    if (last_type == GEOKEY_SHORT) keys.push_back(short_key(60001, 65535));
    if (last_type == GEOKEY_DOUBLE) keys.push_back(double_key(60001, {-1.5e300}));
    if (last_type == GEOKEY_ASCII) keys.push_back(ascii_key(60001, "last|key"));
    if (last_type == kKeyInNoKeyTag) keys.push_back({60001, kKeyInNoKeyTag, {}, ""});
    return keys;
}

// Every key of a file as libgeotiff lists it, in id order, with the version numbers.
struct FileKeys {
    bool has_directory = false;
    int versions[3] = {0, 0, 0};
    std::vector<Key> keys;
};

FileKeys keys_of_file(const std::string& path) {
    FileKeys f;
    TIFF* tif = XTIFFOpen(path.c_str(), "r");
    if (!tif) return f;
    uint16_t count = 0;
    uint16_t* raw = nullptr;
    f.has_directory = TIFFGetField(tif, TIFFTAG_GEOKEYDIRECTORY, &count, &raw) == 1;
    GTIF* gtif = GTIFNew(tif);
    if (gtif) {
        int key_count = 0;
        GTIFDirectoryInfo(gtif, f.versions, &key_count);
        for (int id = 0; id <= 65535; id++) {
            int size = 0;
            tagtype_t type = TYPE_UNKNOWN;
            const int n = GTIFKeyInfo(gtif, static_cast<geokey_t>(id), &size, &type);
            if (n < 1) continue;
            if (type == TYPE_SHORT) {
                std::vector<unsigned short> v(n);
                GTIFKeyGet(gtif, static_cast<geokey_t>(id), v.data(), 0, n);
                f.keys.push_back({id, GEOKEY_SHORT, std::vector<double>(v.begin(), v.end()), ""});
            } else if (type == TYPE_DOUBLE) {
                std::vector<double> v(n);
                GTIFKeyGet(gtif, static_cast<geokey_t>(id), v.data(), 0, n);
                f.keys.push_back({id, GEOKEY_DOUBLE, v, ""});
            } else {
                std::vector<char> v(n + 1, '\0');
                GTIFKeyGet(gtif, static_cast<geokey_t>(id), v.data(), 0, n);
                f.keys.push_back({id, GEOKEY_ASCII, {}, std::string(v.data())});
            }
        }
        free_key_handle(tif, gtif);
    }
    XTIFFClose(tif);
    return f;
}

// The keys a record holds, in the order it holds them.
std::vector<Key> keys_of_record(const GeoKeyDirectory& dir) {
    std::vector<Key> keys;
    for (uint32_t k = 0; k < dir.KeyCount; k++) {
        const GeoKeyEntry& e = dir.Keys[k];
        Key key{e.Id, e.Type, {}, ""};
        for (uint32_t v = 0; v < e.Count; v++) {
            if (e.Type == GEOKEY_SHORT) key.numbers.push_back(dir.Shorts[e.Offset + v]);
            if (e.Type == GEOKEY_DOUBLE) key.numbers.push_back(dir.Doubles[e.Offset + v]);
        }
        if (e.Type == GEOKEY_ASCII) {
            key.text = std::string(&dir.Ascii[e.Offset]);
            EXPECT_EQ(e.Count, key.text.size() + 1) << "key " << e.Id << ": count with its NUL";
        }
        keys.push_back(key);
    }
    return keys;
}

void expect_keys(const std::vector<Key>& got, const std::vector<Key>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); k++) {
        EXPECT_EQ(got[k].id, want[k].id) << what << " key " << k;
        EXPECT_EQ(got[k].type, want[k].type) << what << " key " << want[k].id;
        EXPECT_EQ(got[k].numbers, want[k].numbers) << what << " key " << want[k].id;
        EXPECT_EQ(got[k].text, want[k].text) << what << " key " << want[k].id;
    }
}

struct Read {
    int status = -2;
    std::string out, err;
    GeoTiffInfo info;
    float* buffer = nullptr;
};

Read read_image(const std::string& path) {
    Read r;
    memset(&r.info, 0, sizeof r.info);
    CapturedOutput cap;
    r.status = ReadImage(path.c_str(), &r.info, &r.buffer);
    cap.finish();
    r.out = cap.out();
    r.err = cap.err();
    return r;
}

int write_image(const std::string& path, const GeoTiffInfo& info, const float* buffer,
                std::string* err) {
    CapturedOutput cap;
    const int status = WriteImage(path.c_str(), info, buffer);
    cap.finish();
    *err = cap.out() + cap.err();
    return status;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t k = 0; k < times; k++) s += piece;
    return s;
}

// Keys in id order, as a file lists them.
struct KeySetCase {
    const char* name;
    int versions[3];
    std::vector<Key> keys;
    bool raw = false;  // the fixture sets the raw key tags, not libgeotiff's writer
};

const std::vector<KeySetCase> kKeySets = {
    // As GDAL writes EPSG:4301 (Tokyo): no datum, ellipsoid or linear-unit key.
    {"tokyo_as_gdal_writes_it",
     {1, 1, 0},
     {short_key(GTModelTypeGeoKey, 2), short_key(GTRasterTypeGeoKey, 1),
      short_key(GeographicTypeGeoKey, 4301), ascii_key(GeogCitationGeoKey, "Tokyo"),
      short_key(GeogAngularUnitsGeoKey, 9102), double_key(GeogSemiMajorAxisGeoKey, {6377397.155}),
      double_key(GeogInvFlatteningGeoKey, {299.1528128})}},
    // A projected grid, GeoTIFF 1.1 version numbers.
    {"utm_54n",
     {1, 1, 1},
     {short_key(GTModelTypeGeoKey, 1), short_key(GTRasterTypeGeoKey, 2),
      ascii_key(GTCitationGeoKey, "WGS 84 / UTM zone 54N"), ascii_key(GeogCitationGeoKey, "WGS 84"),
      short_key(GeogAngularUnitsGeoKey, 9102), short_key(ProjectedCSTypeGeoKey, 32654),
      short_key(ProjLinearUnitsGeoKey, 9001)}},
    // A user-defined projection: several doubles in one key, a long ESRI
    // citation with '|' inside, a key id beyond the named ones.
    {"user_defined",
     {1, 1, 0},
     {short_key(GTModelTypeGeoKey, 1),
      ascii_key(GTCitationGeoKey, "ESRI PE String = " + repeat("PROJCS[x]|", 500)),
      short_key(ProjectedCSTypeGeoKey, 32767), double_key(ProjStdParallel1GeoKey, {35.0}),
      double_key(60000, {1.0, -2.5, 1e-300})}},
    {"no_keys", {0, 0, 0}, {}},
    // Around libgeotiff's writer's room of 99 keys, up to the 250 its reader takes.
    {"keys_99_last_short", {1, 1, 0}, many_keys(99, GEOKEY_SHORT), true},
    {"keys_99_last_double", {1, 1, 0}, many_keys(99, GEOKEY_DOUBLE), true},
    {"keys_99_last_ascii", {1, 1, 0}, many_keys(99, GEOKEY_ASCII), true},
    {"keys_100_last_short", {1, 1, 0}, many_keys(100, GEOKEY_SHORT), true},
    {"keys_100_last_double", {1, 1, 0}, many_keys(100, GEOKEY_DOUBLE), true},
    {"keys_100_last_ascii", {1, 1, 0}, many_keys(100, GEOKEY_ASCII), true},
    {"keys_101_last_short", {1, 1, 0}, many_keys(101, GEOKEY_SHORT), true},
    {"keys_101_last_double", {1, 1, 0}, many_keys(101, GEOKEY_DOUBLE), true},
    {"keys_101_last_ascii", {1, 1, 0}, many_keys(101, GEOKEY_ASCII), true},
    {"keys_250", {1, 1, 1}, many_keys(250, GEOKEY_ASCII), true},
    {"short_key_of_several_values",
     {1, 1, 0},
     {short_key(GTModelTypeGeoKey, 2),
      short_key(GeographicTypeGeoKey, 4326),
      {4000, GEOKEY_SHORT, {7, 8, 9}, ""},
      short_key(4001, 10),
      {4002, GEOKEY_SHORT, {0, 65535}, ""}},
     true},
    // Filled exactly: the text pool (16384 characters with the NULs), the DOUBLE
    // pool (256 values), the directory tag as libgeotiff reads it (1004 SHORTs).
    {"ascii_pool_full",
     {1, 1, 0},
     {short_key(GTModelTypeGeoKey, 2), ascii_key(GTCitationGeoKey, std::string(8191, 'a')),
      ascii_key(GeogCitationGeoKey, std::string(8191, 'g'))}},
    {"double_pool_full",
     {1, 1, 0},
     {short_key(GTModelTypeGeoKey, 2), double_key(GeogSemiMajorAxisGeoKey, {6378137.0}),
      double_key(60000, std::vector<double>(255, -0.125))}},
    {"directory_tag_full",
     {1, 1, 0},
     {short_key(GTModelTypeGeoKey, 2),
      short_key(GeographicTypeGeoKey, 4326),
      {4000, GEOKEY_SHORT, std::vector<double>(988, 3.0), ""}},
     true},
};

TEST(CarriedGeoKeys, OutputHoldsExactlyTheInputsKeys) {
    TempDir dir;
    for (const KeySetCase& c : kKeySets) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(std::string(c.name) + ".tif");
        const std::string out = dir.file(std::string(c.name) + "_out.tif");
        ASSERT_TRUE(write_fixture(in, [&](TIFF* t, GTIF* g) {
            if (c.raw) return set_raw_keys(t, c.versions, c.keys);
            if (c.keys.empty()) return;
            GTIFSetVersionNumbers(g, c.versions[0], c.versions[1], c.versions[2]);
            set_keys(g, c.keys);
        }));
        const FileKeys input = keys_of_file(in);
        expect_keys(input.keys, c.keys, "fixture");

        Read r = read_image(in);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.info.GeoKeys.Incomplete, 0);
        expect_keys(keys_of_record(r.info.GeoKeys), c.keys, "record");
        std::string err;
        ASSERT_EQ(write_image(out, r.info, r.buffer, &err), 0) << err;
        EXPECT_EQ(err, "");

        const FileKeys output = keys_of_file(out);
        expect_keys(output.keys, c.keys, "output");
        EXPECT_EQ(output.has_directory, !c.keys.empty());
        if (!c.keys.empty()) {
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(output.versions[k], input.versions[k]) << "version " << k;
        }
        TiffContents got;
        ASSERT_TRUE(read_tiff(out, &got));
        EXPECT_EQ(got.tiepoint, (std::vector<double>{0, 0, 0, 130.0, 35.0, 0}));
        EXPECT_EQ(got.scale, (std::vector<double>{0.5, 0.25, 0}));
        EXPECT_EQ(got.samples, kSamples);
        free(r.buffer);
    }
}

TEST(CarriedGeoKeys, NamedFieldsAreStillReadFromTheKeys) {
    TempDir dir;
    const std::string in = dir.file("tokyo.tif");
    ASSERT_TRUE(write_fixture(in, [](TIFF*, GTIF* g) { set_keys(g, kKeySets[0].keys); }));
    Read r = read_image(in);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.info.ModelType, 2);
    EXPECT_EQ(r.info.RasterType, 1);
    EXPECT_EQ(r.info.GeographicType, 4301);
    EXPECT_STREQ(r.info.GeogCitation, "Tokyo");
    EXPECT_EQ(r.info.GeogAngularUnits, 9102);
    EXPECT_EQ(r.info.GeogGeodeticDatum, 0);
    EXPECT_EQ(r.info.GeogEllipsoid, 0);
    EXPECT_EQ(r.info.GeogLinearUnits, 0);
    EXPECT_EQ(r.info.GeogSemiMajorAxis, 6377397.155);
    EXPECT_EQ(r.info.GeogInvFlattening, 299.1528128);
    free(r.buffer);
}

// Key sets the record cannot hold whole: the file is still read (sitepick
// only reads), but no output is written from it.
struct TooLargeCase {
    const char* name;
    std::function<void(TIFF*, GTIF*)> keys;
};

TEST(CarriedGeoKeys, KeySetTooLargeIsReadButNeverWrittenInPart) {
    const TooLargeCase cases[] = {
        {"citation_beyond_the_text_room",
         [](TIFF*, GTIF* g) {
             set_keys(g, {short_key(GTModelTypeGeoKey, 2), short_key(GeographicTypeGeoKey, 4326),
                          ascii_key(GTCitationGeoKey, std::string(MAX_GEO_ASCII, 'c'))});
         }},
        {"doubles_beyond_the_double_room",
         [](TIFF*, GTIF* g) {
             set_keys(g, {short_key(GTModelTypeGeoKey, 2), short_key(GeographicTypeGeoKey, 4326),
                          double_key(60000, std::vector<double>(MAX_GEO_DOUBLES + 1, 0.5))});
         }},
        {"directory_tag_beyond_what_libgeotiff_reads",
         [](TIFF* t, GTIF*) {
             const int versions[3] = {1, 1, 0};
             set_raw_keys(t, versions,
                          {short_key(GTModelTypeGeoKey, 2),
                           short_key(GeographicTypeGeoKey, 4326),
                           {4000, GEOKEY_SHORT, std::vector<double>(989, 3.0), ""}});
         }},
        // libgeotiff keeps only the first 1004 SHORTs of the tag: a key's
        // values further on would be read from beyond its copy.
        {"short_values_beyond_what_libgeotiff_holds",
         [](TIFF* t, GTIF*) {
             std::vector<uint16_t> raw = {1,    1, 0, 3,    1024, 0,     1, 2,
                                          2048, 0, 1, 4326, 4000, 34735, 2, 1100};
             raw.resize(1102, 9);
             TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(raw.size()), raw.data());
         }},
        // Two keys on the same SHORTs: written apart, 500 values each come to
        // a tag of 1020; of 513 values each they would not fit the record.
        {"short_values_shared_by_two_keys",
         [](TIFF* t, GTIF*) {
             std::vector<uint16_t> raw = {1, 1,    0,    4,     1024, 0,  1,    2,     2048, 0,
                                          1, 4326, 4000, 34735, 500,  20, 4001, 34735, 500,  20};
             raw.resize(20 + 500, 5);
             TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(raw.size()), raw.data());
         }},
        {"shorts_beyond_the_short_room",
         [](TIFF* t, GTIF*) {
             std::vector<uint16_t> raw = {1, 1,    0,    4,     1024, 0,  1,    2,     2048, 0,
                                          1, 4326, 4000, 34735, 513,  20, 4001, 34735, 513,  20};
             raw.resize(20 + 513, 5);
             TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, static_cast<int>(raw.size()), raw.data());
         }},
        // libgeotiff keeps one key of an id listed twice, and lists a key of
        // no values as none: a copy would lack a key.
        {"key_id_listed_twice",
         [](TIFF* t, GTIF*) {
             const uint16_t raw[] = {1, 1,    0,    4, 1024, 0, 1,    2, 2048, 0,
                                     1, 4326, 3000, 0, 1,    5, 3000, 0, 1,    6};
             TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, 20, raw);
         }},
        {"double_key_of_no_values",
         [](TIFF* t, GTIF*) {
             const uint16_t raw[] = {1,    1, 0, 3,    1024, 0,     1, 2,
                                     2048, 0, 1, 4326, 3000, 34736, 0, 0};
             TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, 16, raw);
         }},
        // For a single SHORT value after the entries libgeotiff gives the
        // bytes of its own pointer, not the value.
        {"single_short_value_after_the_entries",
         [](TIFF* t, GTIF*) {
             const uint16_t raw[] = {1, 1, 0,    3,    1024,  0, 1,  2, 2048,
                                     0, 1, 4326, 4000, 34735, 1, 16, 77};
             TIFFSetField(t, TIFFTAG_GEOKEYDIRECTORY, 17, raw);
         }},
        // Texts of the same id in slots past libgeotiff's 99th: each is freed.
        {"ascii_key_id_listed_twice_past_99_keys",
         [](TIFF* t, GTIF*) {
             const int versions[3] = {1, 1, 0};
             std::vector<Key> keys = many_keys(105, GEOKEY_SHORT);
             keys.push_back(ascii_key(60002, "first"));
             keys.push_back(ascii_key(60002, "second"));
             set_raw_keys(t, versions, keys);
         }},
    };
    TempDir dir;
    for (const TooLargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file(std::string(c.name) + ".tif");
        const std::string out = dir.file("out.tif");
        ASSERT_TRUE(write_fixture(in, c.keys));
        Read r = read_image(in);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.info.GeoKeys.Incomplete, 1);
        EXPECT_EQ(r.info.ModelType, 2);
        EXPECT_EQ(r.info.GeographicType, 4326);
        std::string err;
        EXPECT_EQ(write_image(out, r.info, r.buffer, &err), -1);
        EXPECT_EQ(err, out +
                           ": not written: the input's GeoKey directory cannot be carried "
                           "(more than 256 keys, 1024 SHORT values, 256 DOUBLE values or 16384 "
                           "ASCII characters, a directory tag of more than 1004 values, or a "
                           "key listed twice or whose values libgeotiff does not give)\n");
        EXPECT_FALSE(file_exists(out));
        EXPECT_EQ(list_dir(dir.path()).size(), 1u + (&c - cases)) << "a temporary was left";
        free(r.buffer);
    }
}

// The programs on the largest key sets, as processes (under the sanitizers in
// that build): carried key for key, or, beyond the 250 keys libgeotiff reads,
// refused with no file made.
struct ProgramKeysCase {
    const char* name;
    const char* exe;
    int keys;
    int last_type;  // the type of the last key
    int status;
    const char* err;
};

TEST(CarriedGeoKeys, ProgramsCarryOrRefuseTheWholeKeySet) {
    const ProgramKeysCase cases[] = {
        {"spanshift_100_keys_last_ascii", SPANSHIFT_EXE, 100, GEOKEY_ASCII, 0, ""},
        {"trendfix_100_keys_last_short", TRENDFIX_EXE, 100, GEOKEY_SHORT, 0, ""},
        {"spanshift_251_keys", SPANSHIFT_EXE, 251, GEOKEY_DOUBLE, 255,
         "in.tif: cannot load the GeoTIFF key directory\nProcess terminated abnormally.\n"},
        // libgeotiff gives up at the last key, after reading texts past its 99th slot.
        {"spanshift_110_keys_last_unreadable", SPANSHIFT_EXE, 110, kKeyInNoKeyTag, 255,
         "Error: Key 60001 of unknown type.\nin.tif: cannot load the GeoTIFF key directory\n"
         "Process terminated abnormally.\n"},
    };
    TempDir dir;
    write_file(dir.file("plane.par"), "# plane\n1 0 0\n");
    for (const ProgramKeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in.tif");
        const std::string out = dir.file("out.tif");
        const int versions[3] = {1, 1, 0};
        const std::vector<Key> keys = many_keys(c.keys, c.last_type);
        ASSERT_TRUE(write_fixture(in, [&](TIFF* t, GTIF*) { set_raw_keys(t, versions, keys); }));
        const bool spanshift = c.exe == std::string(SPANSHIFT_EXE);
        const RunResult r = run_program(
            c.exe,
            spanshift
                ? std::vector<std::string>{"-i", "in.tif", "-o", "out.tif", "-s", "2020/01/01",
                                           "-e", "2021/01/01"}
                : std::vector<std::string>{"-p", "plane.par", "-i", "in.tif", "-o", "out.tif"},
            dir.path());
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            expect_keys(keys_of_file(in).keys, keys, "fixture");
            const FileKeys output = keys_of_file(out);
            expect_keys(output.keys, keys, "output");
            for (int k = 0; k < 3; k++) EXPECT_EQ(output.versions[k], versions[k]);
            remove(out.c_str());
        }
        EXPECT_EQ(list_dir(dir.path()).size(), 2u) << "an output or a temporary was left";
    }
}

// The text of GDAL's nodata tag in a file, or "(none)".
std::string nodata_tag_of_file(const std::string& path) {
    TIFF* tif = XTIFFOpen(path.c_str(), "r");
    if (!tif) return "(no file)";
    std::string text = "(none)";
    // Only a registered ASCII field is read as a string; libtiff would pass
    // an unregistered one with a count first.
    auto known = [&](uint32_t tag) {
        const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
        return field != nullptr && !TIFFFieldPassCount(field);
    };
    const char* value = nullptr;
    if (known(TIFFTAG_GDAL_NODATA) && TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &value) == 1 &&
        value) {
        text = value;
    }
    const char* metadata = nullptr;
    if (TIFFFindField(tif, TIFFTAG_GDAL_METADATA, TIFF_ANY) &&
        (!known(TIFFTAG_GDAL_METADATA) ||
         TIFFGetField(tif, TIFFTAG_GDAL_METADATA, &metadata) == 1)) {
        text += " +metadata";
    }
    XTIFFClose(tif);
    return text;
}

TEST(CarriedNoData, TagTextReachesTheOutputAsItStands) {
    const std::string longest(NODATA_FIELD_SIZE - 1, '7');
    const char* const texts[] = {"-9999", "nan", " -1.5e3 metres", "", "-3.4028234663852886e+38"};
    TempDir dir;
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    all.push_back(longest);
    for (const std::string& text : all) {
        SCOPED_TRACE("[" + text + "]");
        const std::string in = dir.file("in.tif");
        const std::string out = dir.file("out.tif");
        ASSERT_TRUE(write_fixture(in, [&](TIFF* t, GTIF*) {
            TIFFSetField(t, TIFFTAG_GDAL_NODATA, text.c_str());
            TIFFSetField(t, TIFFTAG_GDAL_METADATA,
                         "<GDALMetadata><Item name=\"UNITS\">cm</Item></GDALMetadata>");
        }));
        Read r = read_image(in);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // GDAL's tags are known: libtiff prints no "Unknown field" warning.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.info.HasNoData, 1);
        EXPECT_EQ(std::string(r.info.NoData), text);
        std::string err;
        ASSERT_EQ(write_image(out, r.info, r.buffer, &err), 0) << err;
        // The metadata tag is not carried: its statistics would no longer hold.
        EXPECT_EQ(nodata_tag_of_file(out), text);
        free(r.buffer);
    }
}

TEST(CarriedNoData, FileWithoutTheTagGivesNone) {
    TempDir dir;
    const std::string in = dir.file("in.tif");
    const std::string out = dir.file("out.tif");
    ASSERT_TRUE(write_fixture(in, [](TIFF*, GTIF*) {}));
    Read r = read_image(in);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.info.HasNoData, 0);
    float value = 1.0f;
    EXPECT_EQ(NoDataValue(r.info, &value), 0);
    GridRecord grid = DefaultGridRecord();
    ImageInfoToGrid(r.info, &grid);
    EXPECT_EQ(grid.HasNoData, 0);
    std::string err;
    ASSERT_EQ(write_image(out, r.info, r.buffer, &err), 0) << err;
    EXPECT_EQ(nodata_tag_of_file(out), "(none)");
    free(r.buffer);
}

TEST(CarriedNoData, TextLongerThanTheFieldIsRefused) {
    TempDir dir;
    const std::string in = dir.file("in.tif");
    const std::string text = "-9999" + std::string(NODATA_FIELD_SIZE, '0');
    ASSERT_TRUE(write_fixture(
        in, [&](TIFF* t, GTIF*) { TIFFSetField(t, TIFFTAG_GDAL_NODATA, text.c_str()); }));
    Read r = read_image(in);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "INVALID GDAL_NODATA (LONGER THAN 255 CHARACTERS)\n");
    EXPECT_EQ(r.buffer, nullptr);
}

// How the nodata text reads as a Float32 sample: what GDAL 3.6's gdalinfo
// reports for a Float32 file with the text in its nodata tag.
struct ValueCase {
    std::string text;
    float value;  // compared bit for bit; any NaN for a NaN
};

std::vector<ValueCase> value_cases() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {
        {"-9999", -9999.0f},
        {" -9999", -9999.0f},
        {"\t-9999", -9999.0f},
        {"0.1", 0.1f},              // rounded to single precision
        {"  42.5 cm/year", 42.5f},  // the leading number
        {"5abc", 5.0f},
        {"0x10", 16.0f},
        {"-0", -0.0f},
        {"nan", nan},
        {"NaN", nan},
        {"NAN", nan},
        {"-nan", nan},
        {"inf", inf},
        {"Inf", inf},
        {"+inf", inf},
        {"-Infinity", -inf},
        {"no number", 0.0f},  // as 0, which is missing anyway
        {"", 0.0f},           // GDAL: no nodata value; 0 is missing anyway
        // Forms that old Windows C libraries printed, matched on their start.
        {"1.#QNAN", nan},
        {"-1.#QNAN", nan},
        {"-1.#IND", nan},
        {"1.#SNAN", nan},
        {"1.#QNAN0", nan},
        {"1.#INF", inf},
        {"-1.#INF", -inf},
        {"1.#inf", inf},
        {"-1.#inf", -inf},
        {"  1.#QNAN", nan},
        {" -1.#IND", nan},
        {"\t1.#QNAN", 1.0f},  // only blanks are skipped before these forms
        {"1.#qnan", 1.0f},    // only the infinities are matched in any case
        {"-1.#ind", -1.0f},
        {"1.#IND", 1.0f},
        {"-1.#SNAN", -1.0f},
        {"+1.#INF", 1.0f},
        // A ',' before any '.' in the first 50 characters is the decimal point.
        {"16,5", 16.5f},
        {",5", 0.5f},
        {"1,5.5", 1.5f},
        {"1.5,5", 1.5f},
        {"16, 5", 16.0f},
        {std::string(47, ' ') + "16,5", 16.5f},
        {std::string(48, ' ') + "16,5", 16.0f},
        // Beyond the Float32 range the value is an infinity.
        {"1e40", inf},
        {"-1e40", -inf},
        {"1e39", inf},
        {"-1e39", -inf},
        {"3.4028235e38", FLT_MAX},
        {"-3.4028235e+38", -FLT_MAX},         // above FLT_MAX, rounds down to it
        {"3.4028235677973362e+38", FLT_MAX},  // just under half a step beyond
        {"3.4028235677973366e+38", inf},      // half a step beyond
        {"3.4028236e38", inf},
        {"3.40282357e38", inf},
        {"1e-50", 0.0f},
    };
}

GeoTiffInfo info_with_nodata(const std::string& text) {
    GeoTiffInfo info;
    memset(&info, 0, sizeof info);
    info.HasNoData = 1;
    snprintf(info.NoData, sizeof info.NoData, "%s", text.c_str());
    return info;
}

TEST(CarriedNoData, ValueIsTheTextAsGdalReadsItInSinglePrecision) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const ValueCase& c : value_cases()) {
        SCOPED_TRACE("[" + c.text + "]");
        const GeoTiffInfo info = info_with_nodata(c.text);
        float value = 12345.0f;
        EXPECT_EQ(NoDataValue(info, &value), 1);
        GridRecord grid = DefaultGridRecord();
        ImageInfoToGrid(info, &grid);
        EXPECT_EQ(grid.HasNoData, 1);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value)) << value;
            EXPECT_TRUE(std::isnan(grid.NoData));
            EXPECT_TRUE(IsNoData(grid, -nan));
        } else {
            EXPECT_EQ(float_bits(value), float_bits(c.value)) << value;
            EXPECT_EQ(float_bits(grid.NoData), float_bits(c.value));
            EXPECT_TRUE(IsNoData(grid, c.value));
            EXPECT_FALSE(IsNoData(grid, nan));
        }
        EXPECT_FALSE(IsNoData(grid, 2.0f));
    }
    EXPECT_EQ(DefaultGridRecord().HasNoData, 0);
    EXPECT_FALSE(IsNoData(DefaultGridRecord(), 0.0f));
}

// The value of every text above against gdalinfo itself, from a file.
TEST(CarriedNoData, ValueIsWhatGdalinfoReports) {
    const std::string gdalinfo = find_program("gdalinfo");
    // CI installs gdal-bin; the skip is only for machines without it.
    if (gdalinfo.empty()) GTEST_SKIP() << "gdal-bin not installed";
    TempDir dir;
    const std::string in = dir.file("in.tif");
    const std::string label = "NoData Value=";
    for (const ValueCase& c : value_cases()) {
        SCOPED_TRACE("[" + c.text + "]");
        ASSERT_TRUE(write_fixture(
            in, [&](TIFF* t, GTIF*) { TIFFSetField(t, TIFFTAG_GDAL_NODATA, c.text.c_str()); }));
        const RunResult g = run_program(gdalinfo, {in});
        ASSERT_EQ(g.status, 0) << g.err;
        const size_t at = g.out.find(label);
        Read r = read_image(in);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        free(r.buffer);
        float ours = 12345.0f;
        EXPECT_EQ(NoDataValue(r.info, &ours), 1);
        if (c.text.empty()) {
            // GDAL takes an empty text for no value; it is 0 here, missing anyway.
            EXPECT_EQ(at, std::string::npos) << g.out;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << g.out;
        // gdalinfo prints the shortest text that reads back as the same Float32.
        const std::string shown =
            g.out.substr(at + label.size(), g.out.find('\n', at) - at - label.size());
        const float theirs = static_cast<float>(strtod(shown.c_str(), nullptr));
        if (std::isnan(theirs)) {
            EXPECT_TRUE(std::isnan(ours)) << ours << " for GDAL's " << shown;
        } else {
            EXPECT_EQ(float_bits(ours), float_bits(theirs)) << ours << " for GDAL's " << shown;
        }
    }
}

struct PredictorCase {
    const char* name;
    uint16_t compression;
    uint16_t predictor;  // as written into the input; 0: no tag
    uint16_t kept;       // in the record and the output; 1: none written
};

TEST(CarriedPredictor, KeptWithItsCompression) {
    const PredictorCase cases[] = {
        {"lzw_horizontal", COMPRESSION_LZW, 2, 2},
        {"lzw_floating_point", COMPRESSION_LZW, 3, 3},
        {"adobe_deflate_floating_point", COMPRESSION_ADOBE_DEFLATE, 3, 3},
        {"adobe_deflate_horizontal", COMPRESSION_ADOBE_DEFLATE, 2, 2},
        {"zstd_floating_point", COMPRESSION_ZSTD, 3, 3},
        {"lzma_horizontal", COMPRESSION_LZMA, 2, 2},
        {"lzw_without_predictor", COMPRESSION_LZW, 0, 1},
        {"lzw_predictor_none", COMPRESSION_LZW, 1, 1},
        {"uncompressed", COMPRESSION_NONE, 0, 1},
        {"packbits", COMPRESSION_PACKBITS, 0, 1},
    };
    TempDir dir;
    for (const PredictorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec spec;
        spec.width = 7;
        spec.height = 5;
        spec.compression = c.compression;
        spec.predictor = c.predictor;
        spec.rows_per_strip = 2;
        std::vector<float> file(35);
        for (size_t k = 0; k < file.size(); k++)
            file[k] = static_cast<float>(k * k) * 0.37f - 50.0f;
        const std::string in = dir.file(std::string(c.name) + ".tif");
        const std::string out = dir.file(std::string(c.name) + "_out.tif");
        ASSERT_TRUE(write_tiff(in, spec, file));
        Read r = read_image(in);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.info.Predictor, c.kept);
        std::string err;
        ASSERT_EQ(write_image(out, r.info, r.buffer, &err), 0) << err;
        EXPECT_EQ(err, "");
        TiffContents got;
        ASSERT_TRUE(read_tiff(out, &got));
        EXPECT_EQ(got.compression, c.compression);
        EXPECT_EQ(got.has_predictor ? got.predictor : 1, c.kept);
        ASSERT_EQ(got.samples.size(), file.size());
        for (size_t k = 0; k < file.size(); k++)
            EXPECT_EQ(float_bits(got.samples[k]), float_bits(file[k])) << k;
        free(r.buffer);
    }
}

}  // namespace
