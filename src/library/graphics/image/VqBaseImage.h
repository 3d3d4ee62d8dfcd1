// Base images: image decoding into raster images and the decoder table.
//
// Not built yet: start and end are stand-ins that succeed; the image module replaces them.
#pragma once

namespace ViRez {

int BaseImage_Initialize();
int BaseImage_Terminate();

}  // namespace ViRez
