#pragma once

namespace sivo {

// Whether the wide loops run: the drawing's hottest loops also come built for AVX2
// (twice the lanes, the same arithmetic), picked where the processor has it.
bool wideLanes();

// Off, only the narrow loops run (where the processor has AVX2, tests draw both
// ways and compare).
void allowWideLanes(bool allowed);

}  // namespace sivo
