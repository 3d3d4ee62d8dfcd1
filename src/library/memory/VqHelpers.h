// Memory and scalar helpers the whole library calls instead of the C runtime, and the process's
// current directory in the wide code.
#pragma once

#include <cstdint>

namespace ViRez {

void Memory_Copy(void* destination, const void* source, uint32_t size);
void Memory_Move(void* destination, const void* source, uint32_t size);
void Memory_Fill(void* destination, uint8_t value, uint32_t size);
void Memory_FillInt32(void* destination, uint32_t value, uint32_t count);
int Memory_Compare(const void* a, const void* b, uint32_t size);

int Math_AbsInt(int value);
float Math_AbsF(float value);
double Math_AbsD(double value);
float Math_SqrtF(float value);
double Math_Sqrt(double value);
float Math_PowF(float x, float y);
float Math_ExpF(float value);
float Math_AcosF(float value);
double Math_Atan2(double y, double x);
double Math_Log10(double value);
void Math_SinCosF(float angle, float* sine, float* cosine);
void Math_SinCosD(double angle, double* sine, double* cosine);
int Math_FloatToInt(float value);
int Math_DoubleToInt(double value);
void Math_FloatRectToInt(const float rect[4], int out[4]);
void Math_DoubleRectToInt(const double rect[4], int out[4]);

void Math_Mul64To128(const uint64_t* a, const uint64_t* b, uint64_t product[2]);
void Math_Div128By64(const uint64_t dividend[2], const uint64_t* divisor, uint64_t* quotient);

// Paths in the process-wide wide code (VqChar.h).
int System_SetCurrentDirectory(const void* path);
// Writes at most bufferBytes bytes (terminator included); a directory that does not fit is
// refused (an empty string, result null).
void* System_GetCurrentDirectory(void* buffer, int bufferBytes);

}  // namespace ViRez
