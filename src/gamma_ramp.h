#ifndef XRAMP_GAMMA_RAMP_H
#define XRAMP_GAMMA_RAMP_H

// Installs the brightness ramp as the red, green and blue gamma ramp of the
// default screen of the default display, then exits: 0 once the server has
// taken the write, 1 when no display opens, 2 on any later failure.
[[noreturn]] void apply_brightness_ramp(int brightness, double gbase);

#endif
