/* The floor for xramp's whole-run cost: the same Xlib and libXxf86vm calls
 * and the same arithmetic in plain C, without the checks and messages. */
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>
#include <math.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  int brightness = argc > 1 ? atoi(argv[1]) : 65535;
  double gbase = argc > 2 ? atof(argv[2]) : 1.0;
  Display *display = XOpenDisplay(NULL);
  if (display == NULL)
    return 1;
  int screen = DefaultScreen(display), size = 0;
  if (!XF86VidModeGetGammaRampSize(display, screen, &size) || size <= 0)
    return 2;
  unsigned short *ramp = malloc((unsigned long)size * 2);
  if (ramp == NULL || !XF86VidModeGetGammaRamp(display, screen, size, ramp, ramp, ramp))
    return 2;
  for (int i = 0; i < size; i++)
    ramp[i] = (unsigned short)(int)(pow((double)i / size, gbase) * brightness);
  int set = XF86VidModeSetGammaRamp(display, screen, size, ramp, ramp, ramp);
  XCloseDisplay(display);
  return set ? 0 : 2;
}
