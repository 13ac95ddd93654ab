// Runs each of vantrex's windows through the reader as vantrex does, and
// finds where a short run stopped: the first sector of the run that the
// reader did not deliver whole.
#ifndef VANTREX_INFO_PLAN_CHECK_H
#define VANTREX_INFO_PLAN_CHECK_H

#include <vantrex/disk_image.h>

#include "extraction.h"
#include "sector_id.h"

struct WindowCheck {
    Window window;
    int delivered = 0;  // what readSectors returns for the window
    // The bytes of the whole sectors before the stop, walking sector by
    // sector: always equal to delivered, which the fuzz target checks.
    int walked = 0;
    bool isShort = false;
    // The sector where the run stopped, when short.
    int missingTrack = 0;
    SectorId missing;
};

// Checks output number `output` (0 the driver, 1..15 the data files) on disk
// 0 of the image. Selects disk 0 with the plan's sector numbering.
WindowCheck checkWindow(vantrex::DiskImage& image, int output);

#endif
