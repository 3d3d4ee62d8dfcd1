// Hooks for the movie module's tests only (in virez_testsupport, not in the library; no
// production code includes this header): switches that make rare paths happen on demand.
#pragma once

namespace ViRez {

// The n-th allocation (1 = the next) of a DirectShow filter object (memory stream, memory reader,
// sample grabber, movie renderer) fails, so that its factory returns null; 0 switches it off.
void StrmBaseFilter_FailAllocationForTest(int n);

}  // namespace ViRez
