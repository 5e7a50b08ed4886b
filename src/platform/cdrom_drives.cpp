/*
 * Candidate device nodes are probed in order, and those that answer as CD-ROM drives go into a
 * fixed table of paths and device numbers. The first count or name request runs the search, and
 * later ones read the table until the candidates are replaced. A drive's number is its place in
 * that table, so it follows the candidate order with the nodes that failed left out.
 */
#include "platform/cdrom_drives.h"

#include "base/string_functions.h"

#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int32_t maximum_cdrom_drives       = 32;
constexpr int32_t maximum_device_path_length = 255;

static const char* const usual_device_candidates[] = {
    "/dev/cdrom", "/dev/sr0", "/dev/sr1", "/dev/sr2", "/dev/sr3",
    "/dev/sr4",   "/dev/sr5", "/dev/sr6", "/dev/sr7",
};

constexpr int32_t usual_device_candidate_count =
    sizeof usual_device_candidates / sizeof usual_device_candidates[0];

static const char* const* device_candidates      = usual_device_candidates;
static int32_t            device_candidate_count = usual_device_candidate_count;

static bool    drives_found;
static int32_t drive_count;
static char    drive_paths[maximum_cdrom_drives][maximum_device_path_length + 1];
static dev_t   drive_devices[maximum_cdrom_drives];

// A block device whose driver answers the CD-ROM capability request; opened
// without blocking so that a drive without a disc answers too.
static bool is_cdrom_drive(const char* path, dev_t* device)
{
    // stat follows links, so st_rdev is the number of the drive itself and two paths to one drive
    // compare equal.
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISBLK(status.st_mode))
        return false;
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool answers = ioctl(descriptor, CDROM_GET_CAPABILITY, 0) >= 0;
    close(descriptor);
    *device = status.st_rdev;
    return answers;
}

// "/dev/cdrom" is usually a link to one of the others: each drive once.
static bool is_drive_listed(dev_t device)
{
    for (int32_t drive = 0; drive < drive_count; drive++)
        if (drive_devices[drive] == device)
            return true;
    return false;
}

static void find_cdrom_drives()
{
    // Set even when the search finds nothing, so a machine without drives isn't probed again at
    // each count.
    drives_found = true;
    drive_count  = 0;
    for (int32_t index = 0; index < device_candidate_count && drive_count < maximum_cdrom_drives;
         index++)
    {
        const char* path = device_candidates[index];
        dev_t       device;
        // The order matters: device is filled only once is_cdrom_drive succeeds, and
        // is_drive_listed reads it. A path over 255 characters is skipped, as it would not fit
        // with its terminator.
        if (std::strlen(path) > maximum_device_path_length || !is_cdrom_drive(path, &device) ||
            is_drive_listed(device))
            continue;
        copy_string(drive_paths[drive_count], path, sizeof drive_paths[0]);
        drive_devices[drive_count] = device;
        drive_count++;
    }
}

int32_t count_media_cdrom_drives()
{
    if (!drives_found)
        find_cdrom_drives();
    return drive_count;
}

const char* get_media_cdrom_drive_name(int32_t drive)
{
    // The count runs the search if needed, so a name may be asked for first. The pointer is into
    // the table, which a later search overwrites.
    return drive >= 0 && drive < count_media_cdrom_drives() ? drive_paths[drive] : nullptr;
}

void set_cdrom_device_candidates_for_testing(const char* const* paths, int32_t count)
{
    // The array is kept by pointer, not copied, so it must last until the search has run.
    device_candidates      = paths ? paths : usual_device_candidates;
    device_candidate_count = paths ? count : usual_device_candidate_count;
    drives_found           = false;
}
