// The pixel shaders' alpha test: the alpha (rounded to 0-255) against the reference of
// PsConstants1 (Params.y x 255) with the compare function ALPHA_MODE (1 never ... 8 always).
bool AlphaPasses(float alpha)
{
    float a = floor(alpha * 255.0 + 0.5);
    float r = floor(Params.y * 255.0 + 0.5);
    int mode = ALPHA_MODE;
    if (mode == 1) return false;
    if (mode == 2) return a < r;
    if (mode == 3) return a == r;
    if (mode == 4) return a <= r;
    if (mode == 5) return a > r;
    if (mode == 6) return a != r;
    if (mode == 7) return a >= r;
    return true;
}
