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

// Lines are read through a buffer of this size; a longer line continues as the next one.
constexpr int LINE_SIZE = 1024;

// The plane needs a0, a1 and a2, so fewer coefficients cannot be evaluated.
constexpr int MODEL_COEF_MIN = 3;

// A file that is not a regular file (a pipe, say) is read into memory first,
// since it is read twice. A model file is 16 coefficients at most and a few
// comment lines; 1 MiB is far beyond any real one.
constexpr uint64_t MAX_STREAMED_MODEL = 1u << 20;

bool is_comment(const char* line) {
    return line[0] == '#';
}

bool has_parameters_word(const char* line) {
    return strstr(line, "Parameters") != nullptr;
}

// Every number of every non-comment line, up to ten a line, in file order.
int read_slopefit(FILE* fp, const char* path, double coef[MODEL_COEF_MAX]) {
    char line[LINE_SIZE];
    int count = 0;
    while (fgets(line, sizeof line, fp)) {
        if (is_comment(line)) continue;
        double v[10];
        int got = sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2],
                         &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
        if (got <= 0) continue;
        if (got > MODEL_COEF_MAX - count) {
            fprintf(stderr, "%s : more than %d model coefficients\n", path, MODEL_COEF_MAX);
            return -1;
        }
        for (int k = 0; k < got; k++) coef[count++] = v[k];
    }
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
    char line[LINE_SIZE];
    bool have_count_line = false;
    while (fgets(line, sizeof line, fp)) {
        if (!is_comment(line)) {
            have_count_line = true;
            break;
        }
    }
    if (!have_count_line) {
        fprintf(stderr, "%s : no count line (only comment lines)\n", path);
        return 0;
    }
    long declared = 0;
    if (!leading_int(line, &declared)) {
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

    bool have_parameters = false;
    while (fgets(line, sizeof line, fp)) {
        if (has_parameters_word(line)) {
            have_parameters = true;
            break;
        }
    }
    if (!have_parameters) {
        fprintf(stderr, "%s : no Parameters line after the count line\n", path);
        return -1;
    }

    int stored = 0;
    while (stored < n && fgets(line, sizeof line, fp)) {
        if (is_comment(line)) continue;
        double value = 0.0, unused = 0.0;
        if (sscanf(line, "%lf %lf", &value, &unused) < 1) {
            fprintf(stderr, "%s : coefficient line %d holds no number\n", path, stored + 1);
            return -1;
        }
        coef[stored++] = value;
    }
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
    char line[LINE_SIZE];
    bool biasgrid = false;
    while (fgets(line, sizeof line, fp.get())) {
        if (has_parameters_word(line)) {
            biasgrid = true;
            break;
        }
    }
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
    char text[LINE_SIZE];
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
