// The storage requests a simulated drive answers besides pass-through (docs/simulated-machine.md).
#include "sim/DriveStorage.h"

#include "sim/Description.h"
#include "sim/DriveProfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sim {
namespace {

// The geometry Windows reports for a disk of `sectors` sectors: 255 heads, 63 sectors a track.
constexpr DWORD kTracksPerCylinder = 255, kSectorsPerTrack = 63, kBytesPerSector = 512;

DISK_GEOMETRY GeometryOf(uint64_t sectors) {
    DISK_GEOMETRY g{};
    g.MediaType = FixedMedia;
    g.TracksPerCylinder = kTracksPerCylinder;
    g.SectorsPerTrack = kSectorsPerTrack;
    g.BytesPerSector = kBytesPerSector;
    g.Cylinders.QuadPart = static_cast<LONGLONG>(sectors / (kTracksPerCylinder * kSectorsPerTrack));
    return g;
}

template <class T>
bool Reply(IoctlCall& call, const T& value, size_t length = sizeof(T)) {
    const DWORD count = static_cast<DWORD>(std::min<size_t>({sizeof value, length, call.outLength}));
    std::memcpy(call.out, &value, count);
    call.returned = count;
    return true;
}

bool Geometry(const DriveStorage& storage, IoctlCall& call) {
    if (storage.geometryError) return call.Fail(storage.geometryError);
    if (call.outLength < sizeof(DISK_GEOMETRY)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    return Reply(call, storage.geometry, storage.geometryBytes);
}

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

DriveStorage ReadDriveStorage(SectionReader& section, const DriveProfile& profile) {
    DriveStorage storage;
    storage.geometry = GeometryOf(profile.supports48Bit ? profile.lba48 : profile.lba28);
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("geometry")) {
        std::vector<int64_t> numbers;
        for (const std::string& word : Words(entry->value)) {
            bool ok = false;
            numbers.push_back(ParseInteger(word, &ok));
            if (!ok || numbers.back() < 0 || (numbers.size() > 1 && numbers.back() > 0xFFFFFFFF))
                section.Fail(entry->line, "'geometry' has a bad number: " + word);
        }
        if (numbers.size() != 4)
            section.Fail(entry->line, "'geometry' takes cylinders, tracks per cylinder, sectors per track and bytes per sector");
        storage.geometry.Cylinders.QuadPart = numbers[0];
        storage.geometry.TracksPerCylinder = static_cast<DWORD>(numbers[1]);
        storage.geometry.SectorsPerTrack = static_cast<DWORD>(numbers[2]);
        storage.geometry.BytesPerSector = static_cast<DWORD>(numbers[3]);
    }
    storage.geometryError = static_cast<DWORD>(section.Integer("geometry-error", 0));
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("geometry-bytes")) {
        bool ok = false;
        const int64_t bytes = ParseInteger(entry->value, &ok);
        if (!ok || bytes < 0 || bytes > int64_t(sizeof(DISK_GEOMETRY)))
            section.Fail(entry->line, "'geometry-bytes' takes 0 to 24: " + entry->value);
        storage.geometryBytes = static_cast<DWORD>(bytes);
    }
    storage.trimEnabled = section.Flag("trim", profile.nonRotating);
    storage.trimError = static_cast<DWORD>(section.Integer("trim-error", 0));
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
