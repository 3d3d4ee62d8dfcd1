// The pixel shaders' alpha test: the alpha (rounded to 0-255) against the reference of
// PsConstants1 (Params.y x 255) with the compare function ALPHA_MODE (1 never ... 8 always).
// The rounded alpha floor(a) is compared through a itself (floor(a) < r exactly when a < r, for
// the whole number r): a floor less for every pixel.
bool AlphaPasses(float alpha)
{
    float a = alpha * 255.0 + 0.5;
    float r = floor(Params.y * 255.0 + 0.5);
    int mode = ALPHA_MODE;
    if (mode == 1) return false;
    if (mode == 2) return a < r;
    if (mode == 3) return a >= r && a < r + 1.0;
    if (mode == 4) return a < r + 1.0;
    if (mode == 5) return a >= r + 1.0;
    if (mode == 6) return a < r || a >= r + 1.0;
    if (mode == 7) return a >= r;
    return true;
}
