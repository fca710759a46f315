// Opening of text and raw files, and path fields.
#include "rasterio.h"

#include <cstring>

FILE* FileOpen(const char* path, const char* mode) {
    FILE* fp = fopen(path, mode);
    if (fp == nullptr) {
        fprintf(stderr, "File Open Error : %s\n", path);
    }
    return fp;
}

bool ReadTextLine(FILE* fp, char* line, int size) {
    int n = 0;
    while (n < size - 1) {
        int c = getc(fp);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc(fp);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                ungetc(next, fp);
            }
        }
        line[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    if (ferror(fp)) return false;
    return n > 0;
}

int SetPathField(char* field, const char* value) {
    size_t len = strlen(value);
    if (len >= static_cast<size_t>(PATH_FIELD_SIZE)) {
        field[0] = '\0';
        fprintf(stderr, "!!! path is too long (more than %d characters): %.64s... !!!\n",
                PATH_FIELD_SIZE - 1, value);
        return -1;
    }
    memcpy(field, value, len + 1);
    return 0;
}

int ComponentsOfType(int image_type) {
    switch (image_type) {
    case IMAGE_RMG:
    case IMAGE_FCX:
    case IMAGE_SCX:
        return 2;
    default:
        return 1;
    }
}
