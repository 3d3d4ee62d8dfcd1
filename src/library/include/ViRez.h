// ViRez: the public interface of the game library. A game includes this header only.
#pragma once

namespace ViRez {

// The library's version as text, for example "0.1.0".
const char* GetLibraryVersionText();

} // namespace ViRez
