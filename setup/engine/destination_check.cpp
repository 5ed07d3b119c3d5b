// The destination check that both roads make once the destination is taken: a fully qualified
// path on a volume that can be measured and has room for the plan. The wizard asks its question
// (create the directory?) before it; the unattended road has none to ask.
#include "engine.h"

#include "resource.h"
#include "wizard_rules.h"

UINT DestinationRefusal(const char* dir, char* message) {
    char root[kPathCapacity];
    VolumeRootOf(root, sizeof root, dir);
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // An empty root would measure the current directory's disk, not the destination's. A relative
    // destination would be resolved against setup's current directory, the package's temporary
    // directory, which is deleted when setup ends.
    if (!IsFullyQualifiedPath(dir) || !root[0] ||
        !GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &totalClusters)) {
        wsprintfA(message, LoadText(IDS_INVALID_DESTINATION), dir);
        return MB_ICONWARNING;
    }
    // Carried in 64 bits: a volume with 4 GiB or more free must not wrap round to "too small".
    uint64_t freeBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
    if (freeBytes < g_setup.SpaceRequired) {
        char format[1024];
        ByteCountFormat(format, sizeof format, LoadText(IDS_NOT_ENOUGH_SPACE));
        char required[kByteCountSize], available[kByteCountSize];
        FormatByteCount(required, g_setup.SpaceRequired);
        FormatByteCount(available, freeBytes);
        wsprintfA(message, format, root, required, available);
        return MB_ICONINFORMATION;
    }
    return 0;
}
