/*
 * Answers three storage device requests from a StorageIdentity: the SCSI address, the device
 * number, and the standard storage-device property query. AnswerStorageRequest returns nullopt for
 * any call it does not own, including other property IDs. For a call it owns, it applies any
 * failure the description configured before building a real answer. StorageIdentityOf turns a
 * parsed description into the identity, mapping the description's request names to their IOCTL
 * codes.
 */
#include "sim/StorageAnswers.h"

#include <winioctl.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace sim {
namespace {

bool ScsiAddressRequest(const StorageIdentity& identity, IoctlCall& call) {
    // With no address configured, the device answers as one that does not support the request.
    if (!identity.address) return call.Fail(ERROR_INVALID_FUNCTION);
    if (call.outLength < sizeof(SCSI_ADDRESS)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    SCSI_ADDRESS address = *identity.address;
    // The Length field is set here so that the copied address reports its true size.
    address.Length = sizeof(SCSI_ADDRESS);
    std::memcpy(call.out, &address, sizeof address);
    call.returned = sizeof address;
    return true;
}

bool DeviceNumberRequest(const StorageIdentity& identity, IoctlCall& call) {
    if (!identity.deviceNumber) return call.Fail(ERROR_INVALID_FUNCTION);
    if (call.outLength < sizeof(STORAGE_DEVICE_NUMBER)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    STORAGE_DEVICE_NUMBER number = {};
    number.DeviceType = FILE_DEVICE_DISK;
    number.DeviceNumber = *identity.deviceNumber;
    number.PartitionNumber = 0;
    std::memcpy(call.out, &number, sizeof number);
    call.returned = sizeof number;
    return true;
}

// The descriptor with its four texts behind the fixed part, each with its terminator.
std::vector<uint8_t> BuildDescriptor(const StorageIdentity& identity) {
    // The fixed part ends where RawDeviceProperties begins, so the texts start in that field.
    const size_t fixed = offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties);
    std::vector<uint8_t> bytes(fixed, 0);
    auto append = [&](const std::string& text) -> DWORD {
        // Each offset counts from the start of the descriptor. For example, a vendor "AB" lands at
        // `fixed` and the product at fixed + 3.
        const DWORD offset = static_cast<DWORD>(bytes.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        return offset;
    };
    STORAGE_DEVICE_DESCRIPTOR header = {};
    header.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    header.DeviceType = 0;  // direct-access device
    header.RemovableMedia = identity.removableMedia;
    header.VendorIdOffset = append(identity.vendorId);
    header.ProductIdOffset = append(identity.productId);
    header.ProductRevisionOffset = append(identity.productRevision);
    header.SerialNumberOffset = append(identity.serialNumber);
    header.BusType = static_cast<STORAGE_BUS_TYPE>(identity.busType);
    // The raw properties are all four texts, each with its terminator.
    header.RawPropertiesLength = static_cast<DWORD>(bytes.size() - fixed);
    header.Size = static_cast<DWORD>(bytes.size());
    // Copies only the fixed part of the header over the leading zero bytes, leaving the texts
    // after it untouched.
    std::memcpy(bytes.data(), &header, fixed);
    return bytes;
}

bool PropertyRequest(const StorageIdentity& identity, IoctlCall& call) {
    if (call.inLength < sizeof(STORAGE_PROPERTY_QUERY)) return call.Fail(ERROR_INVALID_PARAMETER);
    STORAGE_PROPERTY_QUERY query;
    std::memcpy(&query, call.in, sizeof query);
    if (query.QueryType == PropertyExistsQuery) {
        if (!identity.hasDescriptor) return call.Fail(ERROR_NOT_SUPPORTED);
        // An exists query answers with success and no data.
        call.returned = 0;
        return true;
    }
    if (query.QueryType != PropertyStandardQuery) return call.Fail(ERROR_INVALID_PARAMETER);
    if (!identity.hasDescriptor) return call.Fail(ERROR_NOT_SUPPORTED);
    // The buffer must hold at least the Version and Size fields, so that a caller can learn the
    // full length.
    if (call.outLength < sizeof(STORAGE_DESCRIPTOR_HEADER)) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    // As much of the descriptor as the buffer holds; its Size tells the caller the whole length.
    const std::vector<uint8_t> bytes = BuildDescriptor(identity);
    // For example, an 8-byte buffer receives only Version and Size, and `returned` is 8.
    const DWORD count = std::min<DWORD>(call.outLength, static_cast<DWORD>(bytes.size()));
    std::memcpy(call.out, bytes.data(), count);
    call.returned = count;
    return true;
}

}  // namespace

std::optional<bool> AnswerStorageRequest(const StorageIdentity& identity, IoctlCall& call) {
    if (call.code != IOCTL_SCSI_GET_ADDRESS && call.code != IOCTL_STORAGE_GET_DEVICE_NUMBER &&
        call.code != IOCTL_STORAGE_QUERY_PROPERTY)
        return std::nullopt;
    if (call.code == IOCTL_STORAGE_QUERY_PROPERTY) {
        // Other properties belong to other parts of the model.
        if (call.inLength < sizeof(STORAGE_PROPERTY_QUERY)) return call.Fail(ERROR_INVALID_PARAMETER);
        STORAGE_PROPERTY_QUERY query;
        std::memcpy(&query, call.in, sizeof query);
        if (query.PropertyId != StorageDeviceProperty) return std::nullopt;
    }
    auto failure = identity.failures.find(call.code);
    // A configured failure takes precedence over the real answer, even when the identity could
    // have given one.
    if (failure != identity.failures.end()) return call.Fail(failure->second);
    switch (call.code) {
    case IOCTL_SCSI_GET_ADDRESS: return ScsiAddressRequest(identity, call);
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: return DeviceNumberRequest(identity, call);
    // Only the property query reaches this branch.
    default: return PropertyRequest(identity, call);
    }
}

SCSI_ADDRESS ScsiAddressOf(const std::array<uint8_t, 4>& words) {
    SCSI_ADDRESS address = {};
    address.Length = sizeof address;
    address.PortNumber = words[0];
    address.PathId = words[1];
    address.TargetId = words[2];
    address.Lun = words[3];
    return address;
}

StorageIdentity StorageIdentityOf(const StorageIdentityDescription& description) {
    // A failure that names a request not in this map makes at() throw std::out_of_range.
    static const std::map<std::string, DWORD> kRequests = {
        {storagerequest::ScsiAddress, IOCTL_SCSI_GET_ADDRESS},
        {storagerequest::StorageDescriptor, IOCTL_STORAGE_QUERY_PROPERTY},
        {storagerequest::DeviceNumber, IOCTL_STORAGE_GET_DEVICE_NUMBER},
    };
    StorageIdentity identity;
    if (description.address) identity.address = ScsiAddressOf(*description.address);
    identity.deviceNumber = description.deviceNumber;
    identity.hasDescriptor = description.hasDescriptor;
    identity.busType = description.busType;
    identity.removableMedia = description.removableMedia;
    identity.vendorId = description.vendorId;
    identity.productId = description.productId;
    identity.productRevision = description.productRevision;
    identity.serialNumber = description.serialNumber;
    for (const auto& [request, error] : description.failures) identity.failures[kRequests.at(request)] = error;
    return identity;
}

}  // namespace sim
