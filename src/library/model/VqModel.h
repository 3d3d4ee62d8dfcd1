// Models: the model-base and model handle types.
//
// Not built yet: start and end are stand-ins that succeed; the model module replaces them.
#pragma once

namespace ViRez {

int Model_Initialize();
int Model_Terminate();

}  // namespace ViRez
