// Reads the polynomial coefficients written by slopefit or biasgrid.
#include "model_params.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "rasterio.h"

namespace {

// The log text is formatted into a buffer of this size: at most 1023 characters.
constexpr int LOG_TEXT_SIZE = 1024;

// The plane needs a0, a1 and a2, so fewer coefficients cannot be evaluated.
constexpr int MODEL_COEF_MIN = 3;

// A file that is not a regular file (a pipe, say) is read into memory first,
// since it is read twice. A model file is 16 coefficients at most and a few
// comment lines; 1 MiB is far beyond any real one.
constexpr uint64_t MAX_STREAMED_MODEL = 1u << 20;

// Only biasgrid writes this word, on the line before its coefficients.
const char* const PARAMETERS_WORD = "Parameters";

// The lines of one pass over the file, numbered from 1.
struct ModelLines {
    FILE* fp;
    const char* path;
    TextLine line;
    long long number = 0;
};

// Reads the next line; 1, 0 at the end of the file, -1 after a message when the
// file cannot be read. With find, *found tells whether the whole line holds it.
int next_line(ModelLines* in, const char* find = nullptr, bool* found = nullptr) {
    const int status = ReadTextLine(in->fp, &in->line, find, found);
    if (status < 0) {
        fprintf(stderr, "File Read Error : %s\n", in->path);
        return -1;
    }
    if (status > 0) ++in->number;
    return status;
}

bool is_comment(const TextLine& line) {
    return line.text[0] == '#';
}

// A line whose numbers are read must have been read whole: false after a message.
bool whole(const ModelLines& in) {
    if (!in.line.cut) return true;
    fprintf(stderr, "%s : line %lld is longer than %zu characters\n", in.path, in.number,
            TEXT_LINE_KEEP);
    return false;
}

// Every number of every non-comment line, up to ten a line, in file order.
int read_slopefit(FILE* fp, const char* path, double coef[MODEL_COEF_MAX]) {
    ModelLines in{fp, path, {}};
    int count = 0;
    int status;
    while ((status = next_line(&in)) > 0) {
        if (is_comment(in.line)) continue;
        if (!whole(in)) return -1;
        double v[10];
        int got = sscanf(in.line.text.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0],
                         &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
        if (got <= 0) continue;
        if (got > MODEL_COEF_MAX - count) {
            fprintf(stderr, "%s : more than %d model coefficients\n", path, MODEL_COEF_MAX);
            return -1;
        }
        for (int k = 0; k < got; k++) coef[count++] = v[k];
    }
    if (status < 0) return -1;
    if (count == 0) {
        fprintf(stderr, "%s : no model coefficient in the file\n", path);
        return 0;
    }
    if (count < MODEL_COEF_MIN) {
        fprintf(stderr, "%s : %d model coefficients, the surface needs at least %d\n", path, count,
                MODEL_COEF_MIN);
        return -1;
    }
    return count;
}

// Leading decimal integer of a line as "%d" reads it; false when there is none.
// strtol is used so that an out-of-range value is clamped, not undefined.
bool leading_int(const char* line, long* value) {
    char* end = nullptr;
    long v = strtol(line, &end, 10);
    if (end == line) return false;
    *value = v;
    return true;
}

// The count line, the line holding "Parameters" after it, then the first number
// of each of the N coefficient lines.
int read_biasgrid(FILE* fp, const char* path, double coef[MODEL_COEF_MAX]) {
    ModelLines in{fp, path, {}};
    int status;
    bool have_count_line = false;
    while ((status = next_line(&in)) > 0) {
        if (!is_comment(in.line)) {
            have_count_line = true;
            break;
        }
    }
    if (status < 0) return -1;
    if (!have_count_line) {
        fprintf(stderr, "%s : no count line (only comment lines)\n", path);
        return 0;
    }
    if (!whole(in)) return -1;
    long declared = 0;
    if (!leading_int(in.line.text.c_str(), &declared)) {
        fprintf(stderr, "%s : count line holds no number of coefficients\n", path);
        return 0;
    }
    // A count of 0 or less fails the run on its own; its coefficient lines are never read.
    if (declared <= 0) {
        fprintf(stderr, "%s : declares %ld model coefficients, the surface needs at least %d\n",
                path, declared, MODEL_COEF_MIN);
        return declared < INT_MIN ? INT_MIN : static_cast<int>(declared);
    }
    if (declared > MODEL_COEF_MAX) {
        fprintf(stderr, "%s : declares %ld model coefficients, more than %d\n", path, declared,
                MODEL_COEF_MAX);
        return -1;
    }
    const int n = static_cast<int>(declared);
    if (n < MODEL_COEF_MIN) {
        fprintf(stderr, "%s : %d model coefficients, the surface needs at least %d\n", path, n,
                MODEL_COEF_MIN);
        return -1;
    }

    // Comment lines are searched too, to their end, however long.
    bool have_parameters = false;
    while ((status = next_line(&in, PARAMETERS_WORD, &have_parameters)) > 0) {
        if (!is_comment(in.line) && !whole(in)) return -1;
        if (have_parameters) break;
    }
    if (status < 0) return -1;
    if (!have_parameters) {
        fprintf(stderr, "%s : no Parameters line after the count line\n", path);
        return -1;
    }

    int stored = 0;
    while (stored < n && (status = next_line(&in)) > 0) {
        if (is_comment(in.line)) continue;
        if (!whole(in)) return -1;
        double value = 0.0, unused = 0.0;
        if (sscanf(in.line.text.c_str(), "%lf %lf", &value, &unused) < 1) {
            fprintf(stderr, "%s : coefficient line %d holds no number\n", path, stored + 1);
            return -1;
        }
        coef[stored++] = value;
    }
    if (status < 0) return -1;
    if (stored < n) {
        fprintf(stderr, "%s : file ends after %d of %d coefficient lines\n", path, stored, n);
        return -1;
    }
    return n;
}

}  // namespace

int read_model_params(const char* path, double coef[MODEL_COEF_MAX], int verbose) {
    FileGuard fp(FileOpenSeekable(path, MAX_STREAMED_MODEL));
    if (!fp) return -1;

    // The two tools write different formats; only biasgrid writes a "Parameters" line.
    ModelLines in{fp.get(), path, {}};
    bool biasgrid = false;
    int status;
    while ((status = next_line(&in, PARAMETERS_WORD, &biasgrid)) > 0) {
        if (biasgrid) break;
    }
    if (status < 0) return -1;
    if (verbose) {
        if (biasgrid)
            log_message(stdout, "Parameter File type : biasgrid\n");
        else
            log_message(stdout, "Parameter File type : slopefit\n");
    }
    rewind(fp.get());
    const int n =
        biasgrid ? read_biasgrid(fp.get(), path, coef) : read_slopefit(fp.get(), path, coef);
    // A failed fit can write nan or inf, which would turn every pixel into NaN.
    for (int k = 0; k < n; k++) {
        if (!std::isfinite(coef[k])) {
            fprintf(stderr, "%s : model coefficient a%d is %s, not a finite number\n", path, k,
                    std::isnan(coef[k]) ? "nan"
                    : coef[k] > 0       ? "inf"
                                        : "-inf");
            return -1;
        }
    }
    return n;
}

void log_message(FILE* stream, const char* format, ...) {
    char text[LOG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);

    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local)) memset(&local, 0, sizeof local);
    fprintf(stream, "[%d/%02d/%02d %02d:%02d:%02d JST]: %s", local.tm_year + 1900, local.tm_mon + 1,
            local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, text);
}
