// Runs each of vantrex's windows through the reader as vantrex does, and
// tells how much of it arrived and where a short run stopped.
#ifndef VANTREX_INFO_PLAN_CHECK_H
#define VANTREX_INFO_PLAN_CHECK_H

#include <vantrex/disk_image.h>

#include "extraction.h"

struct WindowCheck {
    vantrex::plan::Window window;
    int delivered = 0;  // what readSectors returns for the window
    // The bytes of the image the output holds: the delivered ones and those
    // of a sector the run stopped in that did arrive.
    int held = 0;
    bool isShort = false;
    // The sector where the run stopped, when short.
    int missingTrack = 0;
    vantrex::SectorId missing;
};

// Checks output number `output` (0 the driver, 1..15 the data files) on disk
// 0 of the image. Selects disk 0 with the plan's sector numbering.
WindowCheck checkWindow(vantrex::DiskImage& image, int output);

#endif
