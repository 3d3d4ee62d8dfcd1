// Vector and matrix maths.
#include "math/VqMath.h"

#include <atomic>

#include "memory/VqHelpers.h"

namespace ViRez {

namespace {

const MAT4F kIdentityF = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const MAT4D kIdentityD = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The default aspect size; written by the graphics code when the screen size is set.
std::atomic<int> g_defaultAspectWidth{0};
std::atomic<int> g_defaultAspectHeight{0};

// Element (r, c) is row r of a times column c of b. The local result is copied out last, since
// writing straight into out when it is a would change elements that later columns of the same row
// still read.
template <class Matrix> int Multiply(Matrix* out, const Matrix* a, const Matrix* b)
{
    // A null out counts as success, and a and b are not read.
    if (out == nullptr) return 0;
    Matrix result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.m[r][c] =
                a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
    *out = result;
    return 0;
}

template <class Out, class In> void ConvertElements(Out& out, const In& in)
{
    // Rows follow from the array type: 4 for the square matrices (64 / 16 bytes in float), 3 for
    // the compact forms (48 / 16).
    constexpr int rows = sizeof in.m / sizeof in.m[0];
    // The unary plus makes decltype yield plain float or double. Without it the type would be a
    // reference, to which the other element type cannot be cast.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = static_cast<decltype(+out.m[0][0])>(in.m[r][c]);
}

// Determinant of the 3x3 minor of m without row skipRow and column skipColumn.
double Minor(const MAT4D& m, int skipRow, int skipColumn)
{
    double e[3][3];
    // i advances only for kept rows, because continue also skips the ++i at the end: with skipRow
    // 1, rows 0, 2 and 3 of m land in rows 0, 1 and 2 of e. j does the same for columns.
    for (int r = 0, i = 0; r < 4; ++r) {
        if (r == skipRow) continue;
        for (int c = 0, j = 0; c < 4; ++c) {
            if (c == skipColumn) continue;
            e[i][j++] = m.m[r][c];
        }
        ++i;
    }
    return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

// The determinant as the full expansion: the 24 signed products of four elements, one from each
// row and each column (the sign that of the column permutation).
double Determinant(const MAT4D& m)
{
    static constexpr int kPermutations[24][4] = {
        {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1}, {1, 0, 2, 3}, {1, 0, 3, 2},
        {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0}, {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0},
        {2, 3, 0, 1}, {2, 3, 1, 0}, {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0},
    };
    double det = 0;
    for (const auto& p : kPermutations) {
        // An odd number of inversions makes the term negative: {1, 0, 2, 3} has one (1 before 0)
        // and is subtracted, {1, 2, 0, 3} has two and is added.
        int inversions = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) inversions += p[i] > p[j];
        const double product = m.m[0][p[0]] * m.m[1][p[1]] * m.m[2][p[2]] * m.m[3][p[3]];
        det += inversions % 2 == 0 ? product : -product;
    }
    return det;
}

// Only values below 0 select the default; an aspect of 0 is used as given.
double ResolveAspect(double aspect) { return aspect < 0 ? Math_GetDefaultAspect() : aspect; }

double Dot(const VEC3D& a, const VEC3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

template <class Vector, class Scalar, class Matrix> Vector TransformRow(const Vector& v, Scalar w, const Matrix& m)
{
    // w weighs the translation row: 1 moves the vector by it, 0 leaves it out. Column 3 is not
    // read, so there is no division by a resulting w.
    Vector out;
    out.x = static_cast<Scalar>(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + w * m.m[3][0]);
    out.y = static_cast<Scalar>(v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + w * m.m[3][1]);
    out.z = static_cast<Scalar>(v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + w * m.m[3][2]);
    return out;
}

float SquaredLengthF(const VEC3F& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

}  // namespace

int Math_MatrixIdentityF(MAT4F* out)
{
    *out = kIdentityF;
    return 0;
}

int Math_MatrixIdentityD(MAT4D* out)
{
    *out = kIdentityD;
    return 0;
}

int Math_MatrixDoubleToFloat(MAT4F* out, const MAT4D* in)
{
    ConvertElements(*out, *in);
    return 0;
}

int Math_MatrixFloatToDouble(MAT4D* out, const MAT4F* in)
{
    ConvertElements(*out, *in);
    return 0;
}

int Math_MatrixMultiplyF(MAT4F* out, const MAT4F* a, const MAT4F* b) { return Multiply(out, a, b); }
int Math_MatrixMultiplyD(MAT4D* out, const MAT4D* a, const MAT4D* b) { return Multiply(out, a, b); }

int Math_MatrixTransposeF(MAT4F* out, const MAT4F* in)
{
    MAT4F result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) result.m[r][c] = in->m[c][r];
    *out = result;
    return 0;
}

int Math_MatrixInverseD(MAT4D* out, const MAT4D* in)
{
    const double det = Determinant(*in);
    // The limit is absolute and so depends on scale: a uniform scaling by 0.001 has determinant
    // 1e-9 and is refused.
    if (det > -1e-7 && det < 1e-7) return -1;
    // All 16 cofactors are computed before out is written, which lets out be the same matrix as
    // in.
    double cofactor[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cofactor[i][j] = ((i + j) % 2 == 0 ? 1.0 : -1.0) * Minor(*in, i, j);
    // The indices are swapped on purpose: the inverse is the transposed cofactor matrix divided by
    // the determinant.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = cofactor[c][r] / det;
    return 0;
}

int Math_MatrixLookAtD(MAT4D* out, const VEC3D* eye, const VEC3D* target, const VEC3D* up)
{
    VEC3D z, x, y;
    // The axes are built in the order z, x, y, each from the ones before, so up only fixes the
    // roll and need not be perpendicular to the view. The eye must differ from the target and up
    // must not be parallel to the view, or a zero length is divided by.
    Math_Vec3SubD(&z, target, eye);
    Math_Vec3CrossD(&x, up, &z);
    Math_Vec3CrossD(&y, &z, &x);
    Math_Vec3NormalizeD(&x, &x);
    Math_Vec3NormalizeD(&y, &y);
    Math_Vec3NormalizeD(&z, &z);
    *out = MAT4D{
        {{x.x, y.x, z.x, 0}, {x.y, y.y, z.y, 0}, {x.z, y.z, z.z, 0}, {-Dot(x, *eye), -Dot(y, *eye), -Dot(z, *eye), 1}}};
    return 0;
}

int Math_MatrixPerspectiveD(MAT4D* out, double fieldOfView, double nearZ, double farZ, double aspect)
{
    aspect = ResolveAspect(aspect);
    double sine = 0, cosine = 0;
    Math_SinCosD(fieldOfView / 2, &sine, &cosine);
    if (Math_AbsD(farZ - nearZ) < 1e-4 || Math_AbsD(sine) < 1e-4) return -1;
    const double cotangent = cosine / sine;
    *out = MAT4D{};
    out->m[0][0] = cotangent * aspect;
    out->m[1][1] = cotangent;
    // View depth nearZ ends up at 0 and farZ at 1 after the division by w, which m[2][3] sets to
    // the view depth. With nearZ 1 and farZ 101, the terms are 1.01 and -1.01: depth 101 gives 101
    // with w 101, hence 1.
    out->m[2][2] = farZ / (farZ - nearZ);
    out->m[2][3] = 1;
    out->m[3][2] = -nearZ * farZ / (farZ - nearZ);
    return 0;
}

int Math_MatrixOrthoD(MAT4D* out, double size, double nearZ, double farZ, double aspect)
{
    aspect = ResolveAspect(aspect);
    if (Math_AbsD(nearZ - farZ) < 1e-4) return -1;
    *out = MAT4D{};
    // size is a divisor and is not checked, so it must not be 0.
    out->m[0][0] = 2 * aspect / size;
    out->m[1][1] = 2 / size;
    out->m[2][2] = 1 / (farZ - nearZ);
    // With nearZ 1 and farZ 101, the depth scale is 0.01 and this offset -0.01, so depth 1 gives 0
    // and depth 101 gives 1.
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1;
    return 0;
}

int Math_MatrixViewportD(MAT4D* out, double x, double y, double width, double height)
{
    *out = MAT4D{};
    // For width 640 and x 320, device x -1 lands on 0 and +1 on 640; depth passes unchanged.
    out->m[0][0] = width * 0.5;
    out->m[1][1] = height * -0.5;
    out->m[2][2] = 1;
    out->m[3][3] = 1;
    out->m[3][0] = x;
    out->m[3][1] = y;
    return 0;
}

void Math_SetDefaultAspectSize(int width, int height)
{
    g_defaultAspectWidth.store(width, std::memory_order_relaxed);
    g_defaultAspectHeight.store(height, std::memory_order_relaxed);
}

double Math_GetDefaultAspect()
{
    const int width = g_defaultAspectWidth.load(std::memory_order_relaxed);
    const int height = g_defaultAspectHeight.load(std::memory_order_relaxed);
    if (width == 0 || height == 0) return 0.75;
    // The cast comes before the division, as 480 / 640 in integers would be 0.
    return static_cast<double>(height) / width;
}

void Math_PlaneFromPointNormalD(double plane[4], const VEC3D* point, const VEC3D* normal)
{
    VEC3D n;
    Math_Vec3NormalizeD(&n, normal);
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    // The point itself gives 0 in the plane equation, and with n of unit length other points give
    // their signed distance.
    plane[3] = -Dot(*point, n);
}

VEC3F Math_Vec3NormalizeF(VEC3F v)
{
    const float squared = SquaredLengthF(v);
    // The returned marker is not a unit vector, so callers have to recognise it. The limit
    // corresponds to a length of about 0.0003.
    if (squared < 1e-7f) return VEC3F{-1, -1, -1};
    const float length = Math_SqrtF(squared);
    return VEC3F{v.x / length, v.y / length, v.z / length};
}

float Math_Vec3LengthF(VEC3F v)
{
    const float squared = SquaredLengthF(v);
    return squared < 1e-7f ? 0.0f : Math_SqrtF(squared);
}

float Math_Vec3DotF(const VEC3F* a, const VEC3F* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

int Math_Vec3NormalizeD(VEC3D* out, const VEC3D* in)
{
    // Unlike the float version, this has no check for short vectors, so in must not be zero. The
    // length and quotients are computed before out is written; Math_MatrixLookAtD relies on that
    // to normalise in place.
    const double length = Math_Sqrt(Dot(*in, *in));
    *out = VEC3D{in->x / length, in->y / length, in->z / length};
    return 0;
}

int Math_Vec3CrossD(VEC3D* out, const VEC3D* a, const VEC3D* b)
{
    *out = VEC3D{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return 0;
}

int Math_Vec3SubD(VEC3D* out, const VEC3D* a, const VEC3D* b)
{
    *out = VEC3D{a->x - b->x, a->y - b->y, a->z - b->z};
    return 0;
}

int Math_Vec4TransformD(VEC3D* out, double* outW, const VEC3D* in, const double* inW, const MAT4D* m)
{
    const double w = *inW;
    const VEC3D v = *in;
    // TransformRow omits column 3, so the new w is computed here. The caller does any division by
    // it.
    const double resultW = v.x * m->m[0][3] + v.y * m->m[1][3] + v.z * m->m[2][3] + w * m->m[3][3];
    *out = TransformRow(v, w, *m);
    *outW = resultW;
    return 0;
}

int Math_Vec3TransformPointF(VEC3F* out, const VEC3F* in, const MAT4F* m)
{
    *out = TransformRow(*in, 1.0f, *m);
    return 0;
}

int Math_Vec3TransformDirF(VEC3F* out, const VEC3F* in, const MAT4F* m)
{
    *out = TransformRow(*in, 0.0f, *m);
    return 0;
}

MAT34F* Math_Mat34DoubleToFloat(MAT34F* out, const MAT34D* in)
{
    ConvertElements(*out, *in);
    return out;
}

void Math_Mat34ToMatrixF(MAT4F* out, const MAT34F* in)
{
    MAT4F result;
    // Copies with rows and columns swapped, so in[0][3], the x translation, goes to m[3][0]. The
    // missing column 3 is then restored as (0, 0, 0, 1).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) result.m[j][i] = in->m[i][j];
    for (int j = 0; j < 3; ++j) result.m[j][3] = 0;
    result.m[3][3] = 1;
    *out = result;
}

MAT34D* Math_MatrixToMat34D(MAT34D* out, const MAT4D* in)
{
    // Column 3 of in is dropped, so only a matrix whose column 3 is (0, 0, 0, 1) survives the way
    // there and back.
    MAT34D result;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) result.m[i][j] = in->m[j][i];
    *out = result;
    return out;
}

}  // namespace ViRez
