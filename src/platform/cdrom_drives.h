// The machine's CD-ROM drives, found once by asking each usual device node
// whether it is a CD-ROM drive. The file layer takes them as its drive list
// (set_cdrom_drive_procedures); the CD audio plays through them. Main thread.
#pragma once

#include <cstdint>

// How many drives there are (0 when none), and the device path of one; null
// for a drive that does not exist.
int32_t     count_media_cdrom_drives();
const char* get_media_cdrom_drive_name(int32_t drive);

// Tests replace the device nodes asked (count paths); null restores the
// usual ones. Either way the drives are looked for again at the next count.
void set_cdrom_device_candidates_for_testing(const char* const* paths, int32_t count);
