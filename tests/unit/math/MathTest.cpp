// Vector and matrix maths: row vectors with the translation in the last row, the projections'
// numbers, the inverse, the compact 3x4 form and the rectangle clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "math/VqMath.h"

using namespace ViRez;

namespace {

// Points are row vectors, so (x, y, z, 1) times this matrix adds row 3 to the point.
MAT4D Translation(double x, double y, double z)
{
    MAT4D m;
    Math_MatrixIdentityD(&m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The entries are r * 4 + c + 1, halved and negated in odd columns, so row 0 is 1, -1, 3, -2. They
// are small whole numbers without symmetry: swapped indices show up, and sums of products stay
// exact in float.
MAT4F Sample()
{
    MAT4F m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c + 1) * (c % 2 == 0 ? 1.0f : -0.5f);
    return m;
}

void ExpectNear(const MAT4D& actual, const MAT4D& expected, double tolerance = 1e-9)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

// (x, y, z, w) x m.
void Transform(const MAT4D& m, double x, double y, double z, double w, double out[4])
{
    // w travels apart from x, y and z, through pointers of its own; the transformed w lands in
    // out[3].
    VEC3D v = {x, y, z};
    VEC3D result;
    Math_Vec4TransformD(&result, &out[3], &v, &w, &m);
    out[0] = result.x;
    out[1] = result.y;
    out[2] = result.z;
}

TEST(MatrixTest, MultiplyAppliesTheLeftMatrixFirstAndMayWriteOverAnInput)
{
    const MAT4F a = Sample();
    MAT4F b;
    Math_MatrixTransposeF(&b, &a);
    MAT4F separate;
    Math_MatrixMultiplyF(&separate, &a, &b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The reference value: row r of the left matrix times column c of the right one.
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            EXPECT_FLOAT_EQ(separate.m[r][c], sum);
        }

    // The output is first the left operand and then the right one. Entries written before they
    // have been read as input would change later sums, so the bytes are compared with the product
    // made in a separate matrix.
    MAT4F inPlace = a;
    Math_MatrixMultiplyF(&inPlace, &inPlace, &b);
    EXPECT_EQ(std::memcmp(&inPlace, &separate, sizeof separate), 0);
    MAT4F right = b;
    Math_MatrixMultiplyF(&right, &a, &right);
    EXPECT_EQ(std::memcmp(&right, &separate, sizeof separate), 0);
    EXPECT_EQ(Math_MatrixMultiplyF(nullptr, &a, &b), 0);

    // Translate, then scale: the point moves before it is scaled.
    MAT4D scale;
    Math_MatrixIdentityD(&scale);
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 2;
    const MAT4D move = Translation(1, 2, 3);
    MAT4D both;
    // For the point (1, 1, 1) this gives (1 + 1) * 2 = 4, (1 + 2) * 2 = 6 and (1 + 3) * 2 = 8. The
    // opposite order would give 3, 4 and 5.
    Math_MatrixMultiplyD(&both, &move, &scale);
    double p[4];
    Transform(both, 1, 1, 1, 1, p);
    EXPECT_DOUBLE_EQ(p[0], 4);
    EXPECT_DOUBLE_EQ(p[1], 6);
    EXPECT_DOUBLE_EQ(p[2], 8);
}

TEST(MatrixTest, TransposeInPlace)
{
    MAT4F m = Sample();
    // Kept because the transpose below overwrites its own input.
    const MAT4F original = m;
    Math_MatrixTransposeF(&m, &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], original.m[c][r]);
}

TEST(MatrixTest, InverseOfATranslationAndOfAGeneralMatrix)
{
    MAT4D inverse;
    MAT4D translation = Translation(1, 2, 3);
    ASSERT_EQ(Math_MatrixInverseD(&inverse, &translation), 0);
    ExpectNear(inverse, Translation(-1, -2, -3));

    // The last column is 0, 0, 0, 1, so the determinant is that of the upper 3x3 part: 2 * (12 -
    // 1) - 1 * 4 = 18, far from singular.
    MAT4D general = {{{2, 1, 0, 0}, {1, 3, 1, 0}, {0, 1, 4, 0}, {5, -6, 7, 1}}};
    MAT4D product, identity;
    Math_MatrixIdentityD(&identity);
    MAT4D copy = general;
    ASSERT_EQ(Math_MatrixInverseD(&copy, &copy), 0);  // in place
    Math_MatrixMultiplyD(&product, &general, &copy);
    ExpectNear(product, identity, 1e-12);
}

TEST(MatrixTest, NearlySingularMatrixIsRefusedAndOutIsUntouched)
{
    MAT4D m;
    Math_MatrixIdentityD(&m);
    // An exact inverse exists, but a determinant this small is refused. The 0x5A fill below makes
    // a partial write to the output visible.
    m.m[0][0] = 1e-8;  // determinant 1e-8
    MAT4D out;
    std::memset(&out, 0x5A, sizeof out);
    const MAT4D before = out;
    EXPECT_EQ(Math_MatrixInverseD(&out, &m), -1);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

TEST(MatrixTest, PerspectiveNumbersAndRefusals)
{
    MAT4D out;
    // The cotangent of half the angle is 1, which gives m[1][1], and times the aspect 0.75 gives
    // m[0][0]. Depth uses 101 / (101 - 1) = 1.01 and -1 * 1.01. m[2][3] copies z into w, so after
    // the division z = 1 maps to 0 and z = 101 maps to 1.
    ASSERT_EQ(Math_MatrixPerspectiveD(&out, M_PI / 2, 1, 101, 0.75), 0);
    MAT4D expected = {};
    expected.m[0][0] = 0.75;
    expected.m[1][1] = 1;
    expected.m[2][2] = 1.01;
    expected.m[3][2] = -1.01;
    expected.m[2][3] = 1;
    ExpectNear(out, expected, 1e-12);

    std::memset(&out, 0x5A, sizeof out);
    const MAT4D before = out;
    // Equal near and far planes would divide by zero, and an angle of 0 has no finite cotangent.
    // Both calls must fail before they write to the output.
    EXPECT_EQ(Math_MatrixPerspectiveD(&out, M_PI / 2, 5, 5, 0.75), -1);
    EXPECT_EQ(Math_MatrixPerspectiveD(&out, 0, 1, 101, 0.75), -1);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

TEST(MatrixTest, OrthoTakesTheDefaultAspectForANegativeOne)
{
    const struct {
        int width, height;
        double aspect;
    } cases[] = {{0, 0, 0.75}, {640, 480, 0.75}, {800, 400, 0.5}, {800, 0, 0.75}};
    // The default aspect is height over width: 480 / 640 = 0.75 and 400 / 800 = 0.5. The cases
    // with a zero size give 0.75. With size 2 the y scale is 2 / 2 = 1, so m[0][0] shows the
    // aspect itself; depth 1 to 11 gives 1 / 10 and -1 / 10.
    for (const auto& c : cases) {
        Math_SetDefaultAspectSize(c.width, c.height);
        MAT4D out;
        ASSERT_EQ(Math_MatrixOrthoD(&out, 2, 1, 11, -1), 0);
        EXPECT_DOUBLE_EQ(out.m[0][0], c.aspect) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(out.m[1][1], 1);
        EXPECT_DOUBLE_EQ(out.m[2][2], 0.1);
        EXPECT_DOUBLE_EQ(out.m[3][2], -0.1);
        EXPECT_DOUBLE_EQ(out.m[3][3], 1);
    }
    // The default size is state shared by the whole process, so it is put back before other tests
    // run.
    Math_SetDefaultAspectSize(0, 0);
    MAT4D out;
    EXPECT_EQ(Math_MatrixOrthoD(&out, 2, 3, 3, 1), -1);
}

TEST(MatrixTest, ViewportMapsDeviceCornersToThePixelCorners)
{
    MAT4D viewport;
    // Centre (320, 240) and size 640x480 give x = 320 + 320 * dx and y = 240 - 240 * dy. The y
    // axis turns over, so device (-1, 1) becomes pixel (0, 0).
    Math_MatrixViewportD(&viewport, 320, 240, 640, 480);
    double p[4];
    Transform(viewport, -1, 1, 0, 1, p);
    EXPECT_DOUBLE_EQ(p[0], 0);
    EXPECT_DOUBLE_EQ(p[1], 0);
    Transform(viewport, 1, -1, 0, 1, p);
    EXPECT_DOUBLE_EQ(p[0], 640);
    EXPECT_DOUBLE_EQ(p[1], 480);
}

TEST(MatrixTest, LookAtPutsTheTargetOnThePositiveZAxis)
{
    // The eye looks straight along +z with the target 10 units away, so the target must land on
    // (0, 0, 10).
    const VEC3D eye = {1, 2, -5}, target = {1, 2, 5}, up = {0, 1, 0};
    MAT4D view;
    ASSERT_EQ(Math_MatrixLookAtD(&view, &eye, &target, &up), 0);
    double p[4];
    Transform(view, target.x, target.y, target.z, 1, p);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    EXPECT_NEAR(p[2], 10, 1e-12);
    Transform(view, eye.x + 1, eye.y + 1, eye.z, 1, p);  // right and up of the eye
    EXPECT_NEAR(p[0], 1, 1e-12);
    EXPECT_NEAR(p[1], 1, 1e-12);
    EXPECT_NEAR(p[2], 0, 1e-12);
}

TEST(MatrixTest, CompactFormRoundTripRestoresAnAffineMatrix)
{
    // The fourth column is not 0, 0, 0, 1 on purpose of the check below: the compact form has no
    // place for it, and expanding must write 0, 0, 0, 1 instead of these values.
    MAT4D affine = {{{1, 2, 3, 0.5}, {4, 5, 6, 0.25}, {7, 8, 9, 2}, {10, 11, 12, 3}}};
    MAT34D compact;
    EXPECT_EQ(Math_MatrixToMat34D(&compact, &affine), &compact);
    // Row 0 of the compact form is 1, 4, 7, 10, so the translation sits in the last column of each
    // row.
    EXPECT_EQ(compact.m[0][3], 10);  // row i holds column i
    EXPECT_EQ(compact.m[2][1], 6);
    MAT34F compactF;
    EXPECT_EQ(Math_Mat34DoubleToFloat(&compactF, &compact), &compactF);
    MAT4F back;
    Math_Mat34ToMatrixF(&back, &compactF);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back.m[r][c], static_cast<float>(affine.m[r][c]));
    EXPECT_EQ(back.m[0][3], 0);
    EXPECT_EQ(back.m[1][3], 0);
    EXPECT_EQ(back.m[2][3], 0);
    EXPECT_EQ(back.m[3][3], 1);
}

TEST(MatrixTest, FloatDoubleConversionsAndIdentity)
{
    MAT4F f;
    Math_MatrixIdentityF(&f);
    MAT4D d;
    Math_MatrixFloatToDouble(&d, &f);
    MAT4D identity;
    Math_MatrixIdentityD(&identity);
    EXPECT_EQ(std::memcmp(&d, &identity, sizeof d), 0);
    // 0.1 has no exact binary form, so the way back to float has to round to the same value as
    // 0.1f.
    d.m[1][2] = 0.1;
    Math_MatrixDoubleToFloat(&f, &d);
    EXPECT_EQ(f.m[1][2], 0.1f);
}

// ---- Vectors ----------------------------------------------------------------------------------

TEST(VectorTest, FloatNormaliseAndLengthGuardTinyVectors)
{
    const VEC3F n = Math_Vec3NormalizeF({3, 0, 4});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    // A zero vector has no direction; the result is -1 in each component instead of a division by
    // zero.
    const VEC3F zero = Math_Vec3NormalizeF({0, 0, 0});
    EXPECT_EQ(zero.x, -1);
    EXPECT_EQ(zero.y, -1);
    EXPECT_EQ(zero.z, -1);
    EXPECT_FLOAT_EQ(Math_Vec3LengthF({3, 0, 4}), 5);
    // 1e-4 squared is 1e-8, under the limit, so the length is reported as exactly 0 and not as
    // 1e-4.
    EXPECT_EQ(Math_Vec3LengthF({1e-4f, 0, 0}), 0);  // squared length below 1e-7
    const VEC3F a = {1, 2, 3}, b = {4, -5, 6};
    EXPECT_FLOAT_EQ(Math_Vec3DotF(&a, &b), 12);
}

TEST(VectorTest, DoubleCrossSubtractNormaliseAndPlane)
{
    VEC3D a = {1, 0, 0};
    const VEC3D b = {0, 1, 0};
    // The output is also the left operand, so the three components must be worked out from the old
    // values. The x axis crossed with the y axis gives +z.
    Math_Vec3CrossD(&a, &a, &b);  // in place
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.z, 1);
    VEC3D d;
    const VEC3D p = {5, 7, 9}, q = {1, 2, 3};
    Math_Vec3SubD(&d, &p, &q);
    EXPECT_EQ(d.x, 4);
    EXPECT_EQ(d.y, 5);
    EXPECT_EQ(d.z, 6);
    VEC3D n;
    const VEC3D v = {0, 3, 4};
    Math_Vec3NormalizeD(&n, &v);
    EXPECT_DOUBLE_EQ(n.y, 0.6);
    EXPECT_DOUBLE_EQ(n.z, 0.8);

    double plane[4];
    const VEC3D point = {0, 0, 5}, normal = {0, 0, 2};
    // The normal is brought to length 1 before the distance is taken: -(0 * 0 + 0 * 0 + 1 * 5) =
    // -5. With the raw normal it would be -10.
    Math_PlaneFromPointNormalD(plane, &point, &normal);
    EXPECT_DOUBLE_EQ(plane[2], 1);
    EXPECT_DOUBLE_EQ(plane[3], -5);
}

TEST(VectorTest, PointsTakeTheTranslationDirectionsDoNot)
{
    MAT4F m;
    Math_MatrixIdentityF(&m);
    m.m[0][0] = 2;
    m.m[3][0] = 10;
    m.m[3][1] = 20;
    VEC3F v = {1, 1, 1};
    // x becomes 1 * 2 + 10 = 12 and y becomes 1 + 20 = 21. The direction below takes the scale but
    // not row 3, which leaves 2 and 1.
    Math_Vec3TransformPointF(&v, &v, &m);
    EXPECT_FLOAT_EQ(v.x, 12);
    EXPECT_FLOAT_EQ(v.y, 21);
    EXPECT_FLOAT_EQ(v.z, 1);
    VEC3F dir = {1, 1, 1};
    Math_Vec3TransformDirF(&dir, &dir, &m);
    EXPECT_FLOAT_EQ(dir.x, 2);
    EXPECT_FLOAT_EQ(dir.y, 1);

    MAT4D projection;
    ASSERT_EQ(Math_MatrixPerspectiveD(&projection, M_PI / 2, 1, 101, 1), 0);
    VEC3D point = {0, 0, 101};
    double w = 1;
    // The point lies on the far plane: w becomes its z, 101, and z becomes 101 * 1.01 - 1.01 =
    // 101, so the depth after division is 1.
    Math_Vec4TransformD(&point, &w, &point, &w, &projection);  // in place, w included
    EXPECT_DOUBLE_EQ(w, 101);
    EXPECT_NEAR(point.z / w, 1, 1e-12);
}

// ---- Rectangle clip ---------------------------------------------------------------------------

struct Rect {
    int32_t left, top, right, bottom;
};

TEST(ClipRectTest, Cases)
{
    // A reversed rectangle has right and bottom raised to left and top. One outside the clip
    // collapses onto the nearest edge: 150 to 160 becomes 100 to 100. Each axis is handled alone,
    // so -20 to -10 becomes 0 to 0 in x while y keeps 30 to 40.
    const Rect clip = {0, 0, 100, 100};
    const struct {
        Rect in, out;
    } cases[] = {
        {{10, 10, 5, 5}, {10, 10, 10, 10}},        // reversed: made empty
        {{-50, -50, 200, 200}, {0, 0, 100, 100}},  // larger than the clip
        {{150, 150, 160, 160}, {100, 100, 100, 100}},
        {{-20, 30, -10, 40}, {0, 30, 0, 40}},
        {{20, 30, 40, 50}, {20, 30, 40, 50}},
    };
    for (const auto& c : cases) {
        Rect r = c.in;
        EXPECT_EQ(Math_ClipRect(&r, &clip), 0);
        EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom),
                  std::make_tuple(c.out.left, c.out.top, c.out.right, c.out.bottom))
            << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom;
    }
}

} // namespace
