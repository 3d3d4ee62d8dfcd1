// Graph loading and the graph-reload callback. Not built yet: the callback is kept; the default
// has no graphs to reload (see VqGraphics.h).
#include "graphics/VqGraphics.h"

namespace ViRez {

int SetGraphReloadCallback(GRAPH_RELOAD_CALLBACK callback)
{
    g_GraphicsSettings.ReloadCallback = callback != nullptr ? callback : &Graphics_ReloadAllGraphs;
    return 0;
}

void Graphics_ReloadAllGraphs() {}

}  // namespace ViRez
