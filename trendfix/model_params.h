// Model parameter files of slopefit and biasgrid, and the timestamped log line.
#ifndef TRENDFIX_MODEL_PARAMS_H
#define TRENDFIX_MODEL_PARAMS_H

#include <cstdio>

// Entries of the coefficient array; the largest surface uses 15.
constexpr int MODEL_COEF_MAX = 16;

// Reads the coefficients of a slopefit or biasgrid file (told apart by content)
// into coef from entry 0 on. Returns their count; 0 or less when there is none
// to use, and -1 when the file cannot be opened or read or is refused (a NaN or
// infinite coefficient among them, or a line it reads that is no comment and
// longer than TEXT_LINE_KEEP characters), each after a message on stderr.
// Lines are whole lines however long; comment lines of any length are skipped.
int read_model_params(const char* path, double coef[MODEL_COEF_MAX], int verbose);

// Writes one line "[yyyy/mm/dd hh:mm:ss JST]: <text>" in local time; the text
// brings its own line end.
void log_message(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
