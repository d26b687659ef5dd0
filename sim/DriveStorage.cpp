// The storage requests a simulated drive answers besides pass-through (docs/simulated-machine.md).
#include "sim/DriveStorage.h"

#include "sim/DriveProfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {
namespace {

// The geometry Windows reports for a disk of `sectors` sectors: 255 heads, 63 sectors a track.
constexpr DWORD kTracksPerCylinder = 255, kSectorsPerTrack = 63, kBytesPerSector = 512;

// Cylinders are whole: sectors divided by 16065 (255 × 63), rounded down. Example: 500118192
// sectors give 31130 cylinders, and the remaining 14742 sectors are dropped.
DISK_GEOMETRY GeometryOf(uint64_t sectors) {
    DISK_GEOMETRY g{};
    g.MediaType = FixedMedia;
    g.TracksPerCylinder = kTracksPerCylinder;
    g.SectorsPerTrack = kSectorsPerTrack;
    g.BytesPerSector = kBytesPerSector;
    g.Cylinders.QuadPart = static_cast<LONGLONG>(sectors / (kTracksPerCylinder * kSectorsPerTrack));
    return g;
}

// Copies the smallest of the value's size, `length` and the caller's buffer, and reports that
// count as returned; it always succeeds.
template <class T>
bool Reply(IoctlCall& call, const T& value, size_t length = sizeof(T)) {
    const DWORD count = static_cast<DWORD>(std::min<size_t>({sizeof value, length, call.outLength}));
    std::memcpy(call.out, &value, count);
    call.returned = count;
    return true;
}

// An injected error wins over everything else. A buffer smaller than a whole DISK_GEOMETRY fails
// even when geometryBytes asks for fewer bytes, and Reply then sends at most geometryBytes.
bool Geometry(const DriveStorage& storage, IoctlCall& call) {
    if (storage.geometryError) return call.Fail(storage.geometryError);
    if (call.outLength < sizeof(DISK_GEOMETRY)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    return Reply(call, storage.geometry, storage.geometryBytes);
}

// Only standard and exists queries pass, and only the trim property is known; an exists query
// succeeds without writing any data.
bool QueryProperty(const DriveStorage& storage, IoctlCall& call) {
    if (call.inLength < sizeof(STORAGE_PROPERTY_QUERY)) return call.Fail(ERROR_INVALID_PARAMETER);
    STORAGE_PROPERTY_QUERY query;
    std::memcpy(&query, call.in, sizeof query);
    if (query.QueryType != PropertyStandardQuery && query.QueryType != PropertyExistsQuery)
        return call.Fail(ERROR_INVALID_PARAMETER);
    switch (query.PropertyId) {
    case StorageDeviceTrimProperty: {
        if (storage.trimError) return call.Fail(storage.trimError);
        if (query.QueryType == PropertyExistsQuery) return true;
        // The descriptor's header at least, or the caller cannot learn the size it needs.
        if (call.outLength < sizeof(STORAGE_DESCRIPTOR_HEADER)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
        // Reply cuts the descriptor to the caller's buffer, so a buffer holding the header but not
        // the whole descriptor still learns Size.
        DEVICE_TRIM_DESCRIPTOR trim{};
        trim.Version = trim.Size = sizeof trim;
        trim.TrimEnabled = storage.trimEnabled;
        return Reply(call, trim);
    }
    default:
        return call.Fail(ERROR_NOT_SUPPORTED);
    }
}

}  // namespace

DriveStorage DriveStorageOf(const DriveStorageDescription& description, const DriveProfile& profile) {
    DriveStorage storage;
    // Without 48-bit support the geometry follows the 28-bit capacity.
    storage.geometry = GeometryOf(profile.supports48Bit ? profile.lba48 : profile.lba28);
    // A geometry given in the description replaces all four fields, in the order cylinders, tracks
    // per cylinder, sectors per track, bytes per sector.
    if (const auto& g = description.geometry) {
        storage.geometry.Cylinders.QuadPart = (*g)[0];
        storage.geometry.TracksPerCylinder = static_cast<DWORD>((*g)[1]);
        storage.geometry.SectorsPerTrack = static_cast<DWORD>((*g)[2]);
        storage.geometry.BytesPerSector = static_cast<DWORD>((*g)[3]);
    }
    storage.geometryError = description.geometryError;
    // geometryBytes from the description is measured against kDiskGeometryBytes, so that constant
    // must stay equal to the real structure's size.
    static_assert(sizeof(DISK_GEOMETRY) == kDiskGeometryBytes);
    storage.geometryBytes = description.geometryBytes;
    storage.trimEnabled = description.trimEnabled;
    storage.trimError = description.trimError;
    return storage;
}

bool AnswerStorageIoctl(const DriveStorage& storage, IoctlCall& call) {
    switch (call.code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: return Geometry(storage, call);
    case IOCTL_STORAGE_QUERY_PROPERTY: return QueryProperty(storage, call);
    default: return call.Fail(ERROR_INVALID_FUNCTION);  // a control code this driver does not know
    }
}

}  // namespace sim
