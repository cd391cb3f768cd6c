#ifndef XRAMP_RAMP_BUILDER_H
#define XRAMP_RAMP_BUILDER_H

#include <cstdint>

// Fills entries[0] .. entries[ramp_size - 1] with the power curve
// brightness * (i / ramp_size) ^ gbase. Writes nothing when ramp_size <= 0.
void build_ramp(std::uint16_t *entries, int ramp_size, int brightness, double gbase);

#endif
