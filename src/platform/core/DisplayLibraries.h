// Sanitizer builds: the libraries loaded so far (the GL driver among them) stay loaded until the
// process ends, so that the leak checker can name them (core/DisplayLibraries.cpp).
#pragma once

namespace platform {

void KeepDisplayLibrariesLoaded();

} // namespace platform
