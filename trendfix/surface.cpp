// Evaluates the polynomial surface at every pixel and removes it from the samples.
//
// The surface in longitude x and latitude y (degrees) is
//   m = P + T,  P = ((x*a1) + a0) + (y*a2)
// where T holds the higher-order groups that the coefficient count selects:
//   R = (x*a3)*y                                    (count 4, 6, 10, 15)
//   Q = ((x*a4)*x) + ((y*a5)*y)                     (6, 10, 15)
//   K = ((x^3*a8) + ((((x*a6)*x)*y) + (((x*a7)*y)*y))) + (y^3*a9)      (10, 15)
//   V = (((((x^3*a11)*y) + ((((x*a10)*x)*y)*y)) + (y^3*(x*a12)))
//        + (x^4*a13)) + (y^4*a14)                   (15)
//   T = 0 + R, (0 + Q) + R, ((0 + K) + Q) + R or ((V + K) + Q) + R.
// Any other count of 3 or more is the plane alone (T = 0).
//
// Numerics: everything is double precision in exactly this grouping, and the
// cubes and fourth powers come from pow(), not from products, because results
// must match the tools that fitted the model bit for bit. Float addition is not
// associative, so the only work taken out of the pixel loop is whole bracketed
// units that depend on the column alone (precomputed once per column) or on the
// line alone (once per line); the per-pixel part then repeats the remaining
// operations in the same order, which keeps every bit of the result.
#include "surface.h"

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

enum SurfaceKind { SURFACE_PLANE, SURFACE_4, SURFACE_6, SURFACE_10, SURFACE_15 };

SurfaceKind surface_kind(int count) {
    switch (count) {
    case 4:
        return SURFACE_4;
    case 6:
        return SURFACE_6;
    case 10:
        return SURFACE_10;
    case 15:
        return SURFACE_15;
    default:
        return SURFACE_PLANE;
    }
}

// Units of the surface that depend on the column alone, one array each.
enum ColumnTerm {
    COL_P,      // (x*a1) + a0
    COL_XA3,    // x*a3
    COL_XXA4,   // (x*a4)*x
    COL_X3A8,   // pow(x,3)*a8
    COL_XXA6,   // (x*a6)*x
    COL_XA7,    // x*a7
    COL_X3A11,  // pow(x,3)*a11
    COL_XXA10,  // (x*a10)*x
    COL_XA12,   // x*a12
    COL_X4A13,  // pow(x,4)*a13
    COL_TERMS
};

// Units that depend on the line alone.
struct LineTerms {
    double y;
    double ya2;    // y*a2
    double yya5;   // (y*a5)*y
    double y3a9;   // pow(y,3)*a9
    double y3;     // pow(y,3)
    double y4a14;  // pow(y,4)*a14
};

int column_terms_used(SurfaceKind kind) {
    switch (kind) {
    case SURFACE_4:
        return COL_XA3 + 1;
    case SURFACE_6:
        return COL_XXA4 + 1;
    case SURFACE_10:
        return COL_XA7 + 1;
    case SURFACE_15:
        return COL_TERMS;
    default:
        return COL_P + 1;
    }
}

void fill_column_terms(SurfaceKind kind, const GridRecord& grid, const double* a, double* col[]) {
    const int32_t w = grid.NumPixels;
    for (int32_t j = 0; j < w; j++) {
        const double x = (static_cast<double>(j) * grid.GridSpacingEW) + grid.WestLon;
        col[COL_P][j] = (x * a[1]) + a[0];
        if (kind == SURFACE_PLANE) continue;
        col[COL_XA3][j] = x * a[3];
        if (kind == SURFACE_4) continue;
        col[COL_XXA4][j] = (x * a[4]) * x;
        if (kind == SURFACE_6) continue;
        const double x3 = pow(x, 3);
        col[COL_X3A8][j] = x3 * a[8];
        col[COL_XXA6][j] = (x * a[6]) * x;
        col[COL_XA7][j] = x * a[7];
        if (kind == SURFACE_10) continue;
        col[COL_X3A11][j] = x3 * a[11];
        col[COL_XXA10][j] = (x * a[10]) * x;
        col[COL_XA12][j] = x * a[12];
        col[COL_X4A13][j] = pow(x, 4) * a[13];
    }
}

LineTerms line_terms(SurfaceKind kind, const GridRecord& grid, const double* a, int32_t i) {
    LineTerms t = {};
    t.y = grid.NorthLat - (static_cast<double>(i) * grid.GridSpacingNS);
    t.ya2 = t.y * a[2];
    if (kind == SURFACE_6 || kind == SURFACE_10 || kind == SURFACE_15) t.yya5 = (t.y * a[5]) * t.y;
    if (kind == SURFACE_10 || kind == SURFACE_15) {
        t.y3 = pow(t.y, 3);
        t.y3a9 = t.y3 * a[9];
    }
    if (kind == SURFACE_15) t.y4a14 = pow(t.y, 4) * a[14];
    return t;
}

// Model values of one whole line, skipped pixels included: the loops carry no
// branch, so they vectorise, and computing a value that is not used is harmless.
void evaluate_line(SurfaceKind kind, double* const col[], const LineTerms& t, int32_t w,
                   double* m) {
    const double y = t.y;
    const double* cp = col[COL_P];
    switch (kind) {
    case SURFACE_PLANE:
        for (int32_t j = 0; j < w; j++) m[j] = (cp[j] + t.ya2) + 0.0;
        break;
    case SURFACE_4: {
        const double* xa3 = col[COL_XA3];
        for (int32_t j = 0; j < w; j++) {
            const double r = xa3[j] * y;
            m[j] = (cp[j] + t.ya2) + (0.0 + r);
        }
        break;
    }
    case SURFACE_6: {
        const double* xa3 = col[COL_XA3];
        const double* xxa4 = col[COL_XXA4];
        for (int32_t j = 0; j < w; j++) {
            const double r = xa3[j] * y;
            const double q = xxa4[j] + t.yya5;
            m[j] = (cp[j] + t.ya2) + ((0.0 + q) + r);
        }
        break;
    }
    case SURFACE_10: {
        const double* xa3 = col[COL_XA3];
        const double* xxa4 = col[COL_XXA4];
        const double* x3a8 = col[COL_X3A8];
        const double* xxa6 = col[COL_XXA6];
        const double* xa7 = col[COL_XA7];
        for (int32_t j = 0; j < w; j++) {
            const double r = xa3[j] * y;
            const double q = xxa4[j] + t.yya5;
            const double k = (x3a8[j] + ((xxa6[j] * y) + ((xa7[j] * y) * y))) + t.y3a9;
            m[j] = (cp[j] + t.ya2) + (((0.0 + k) + q) + r);
        }
        break;
    }
    case SURFACE_15: {
        const double* xa3 = col[COL_XA3];
        const double* xxa4 = col[COL_XXA4];
        const double* x3a8 = col[COL_X3A8];
        const double* xxa6 = col[COL_XXA6];
        const double* xa7 = col[COL_XA7];
        const double* x3a11 = col[COL_X3A11];
        const double* xxa10 = col[COL_XXA10];
        const double* xa12 = col[COL_XA12];
        const double* x4a13 = col[COL_X4A13];
        for (int32_t j = 0; j < w; j++) {
            const double r = xa3[j] * y;
            const double q = xxa4[j] + t.yya5;
            const double k = (x3a8[j] + ((xxa6[j] * y) + ((xa7[j] * y) * y))) + t.y3a9;
            const double v =
                ((((x3a11[j] * y) + ((xxa10[j] * y) * y)) + (t.y3 * xa12[j])) + x4a13[j]) + t.y4a14;
            m[j] = (cp[j] + t.ya2) + (((v + k) + q) + r);
        }
        break;
    }
    }
}

// Applies the line's model values to its pixels. Returns -1, or the pixel
// number of the first value below -9999.0, where it stops. One instance per
// image type and model flag keeps the pixel loop free of dispatch.
template <int TYPE, bool MAKE_MODEL>
int apply_line(const ImageLayout& lay, const GridRecord& grid, int32_t i, int32_t w,
               const double* m, float* samples, float* model) {
    for (int32_t j = 0; j < w; j++) {
        const PixelIndex px =
            element_index(lay.line_stride, lay.pixel_step, lay.second_offset, j, i);
        if (px.i0 < 0) continue;
        const float first = samples[px.i0];
        if (first == 0.0f || IsNoData(grid, first)) continue;
        const double mv = m[j];
        if (mv < -9999.0) return j;
        if (TYPE == IMAGE_FLT) {
            const float mf = static_cast<float>(mv);
            samples[px.i0] = first - mf;
            if (MAKE_MODEL) model[px.i0] = mf;
        } else if (TYPE == IMAGE_RMG) {
            const float mf = static_cast<float>(mv);
            samples[px.i1] = samples[px.i1] - mf;
            if (MAKE_MODEL) {
                model[px.i0] = first;
                model[px.i1] = mf;
            }
        } else {
            // Complex pixel: turn its phase back by m, keeping its magnitude.
            const double re = first;
            const double im = samples[px.i1];
            const double phi = atan2(im, re) - mv;
            // Squares of floats are exact in double, so re*re equals pow(re, 2).
            const double amp = sqrt((re * re) + (im * im));
            // sincos gives the same bits as sin and cos called apart.
            double s, c;
            sincos(phi, &s, &c);
            samples[px.i0] = static_cast<float>(c * amp);
            samples[px.i1] = static_cast<float>(s * amp);
            if (MAKE_MODEL) {
                sincos(mv, &s, &c);
                model[px.i0] = static_cast<float>(c * amp);
                model[px.i1] = static_cast<float>(s * amp);
            }
        }
    }
    return -1;
}

using ApplyLine = int (*)(const ImageLayout&, const GridRecord&, int32_t, int32_t, const double*,
                          float*, float*);

ApplyLine apply_for(int type, bool make_model) {
    if (type == IMAGE_FLT)
        return make_model ? apply_line<IMAGE_FLT, true> : apply_line<IMAGE_FLT, false>;
    if (type == IMAGE_RMG)
        return make_model ? apply_line<IMAGE_RMG, true> : apply_line<IMAGE_RMG, false>;
    return make_model ? apply_line<IMAGE_FCX, true> : apply_line<IMAGE_FCX, false>;
}

}  // namespace

ImageLayout image_layout(const GridRecord& grid) {
    const int32_t w = grid.NumPixels;
    // Formed in 64 bits so a huge width cannot overflow; remove_surface_model
    // refuses any image whose samples 32-bit indices cannot reach.
    const int32_t w2 = static_cast<int32_t>(2 * static_cast<int64_t>(w));
    switch (grid.ImageType) {
    case IMAGE_FLT:
    case IMAGE_UCH:
    case IMAGE_SHT:
    case IMAGE_USH:
        return {w, 1, -1};
    case IMAGE_RMG:
        return {w2, 1, w};
    case IMAGE_FCX:
    case IMAGE_SCX:
        return {w2, 2, 1};
    default:
        fprintf(stderr, "%d : this image type is NOT available.\n", grid.ImageType);
        return {-1, -1, -1};
    }
}

PixelIndex element_index(int32_t line_stride, int32_t pixel_step, int32_t second_offset, int32_t j,
                         int32_t i) {
    PixelIndex px;
    px.i0 = line_stride * i + pixel_step * j;
    px.i1 = second_offset > 0 ? px.i0 + second_offset : -1;
    return px;
}

int remove_surface_model(const GridRecord& grid, float* samples, float* model, int count,
                         const double coef[MODEL_COEF_MAX], int make_model) {
    const ImageLayout lay = image_layout(grid);
    if (lay.pixel_step < 0) return -1;  // unknown type, already reported
    const int type = grid.ImageType;
    if (type != IMAGE_FLT && type != IMAGE_RMG && type != IMAGE_FCX) {
        fprintf(stderr, "%d : surface removal handles FLT, RMG and FCX images only\n", type);
        return -1;
    }
    if (count < 3 || count > MODEL_COEF_MAX) {
        fprintf(stderr, "%d model coefficients: the surface needs 3 to %d\n", count,
                MODEL_COEF_MAX);
        return -1;
    }
    const int32_t w = grid.NumPixels;
    const int32_t h = grid.NumLines;
    if (w <= 0 || h <= 0) return 0;
    // Sample indices are 32-bit: the whole buffer must be addressable by them.
    const int64_t total = static_cast<int64_t>(ComponentsOfType(type)) * w * h;
    if (total > INT32_MAX) {
        fprintf(stderr, "%dx%d image: too many samples to address\n", w, h);
        return -1;
    }
    if (!samples || (make_model == 1 && !model)) {
        fprintf(stderr, "surface removal: no sample buffer\n");
        return -1;
    }

    const SurfaceKind kind = surface_kind(count);
    const int terms = column_terms_used(kind);
    // One block for the column units and the line's model values.
    const size_t doubles = static_cast<size_t>(terms + 1) * static_cast<size_t>(w);
    std::unique_ptr<double, MallocFreer> work(
        static_cast<double*>(malloc(doubles * sizeof(double))));
    if (!work) {
        fprintf(stderr, "surface removal: can NOT allocate work memory\n");
        return -1;
    }
    double* col[COL_TERMS] = {};
    for (int t = 0; t < terms; t++) col[t] = work.get() + static_cast<size_t>(t) * w;
    double* m = work.get() + static_cast<size_t>(terms) * w;

    const ApplyLine apply = apply_for(type, make_model == 1);
    fill_column_terms(kind, grid, coef, col);
    for (int32_t i = 0; i < h; i++) {
        evaluate_line(kind, col, line_terms(kind, grid, coef, i), w, m);
        const int32_t stop = apply(lay, grid, i, w, m, samples, model);
        if (stop >= 0) {
            fprintf(
                stderr,
                "model value %f is below -9999.0 at pixel %d of line %d (from 0; lon %f, lat %f)\n",
                m[stop], stop, i, (stop * grid.GridSpacingEW) + grid.WestLon,
                grid.NorthLat - (i * grid.GridSpacingNS));
            return -1;
        }
    }
    return 0;
}
