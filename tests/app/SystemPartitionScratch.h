// The Windows check's system partition for one test: a scratch registry key of the test's own
// whose value names `device` (empty: the value is missing), in force through the endpoints for
// as long as this lives. Wine has no such value of its own.
#pragma once

#include "app/RegistryScratch.h"
#include "app/testing/EndpointOverride.h"

#include <string>

class SystemPartitionScratch {
public:
    explicit SystemPartitionScratch(const std::string& device) : override_(EndpointsNaming(scratch_, device)) {}

private:
    static constexpr char kValue[] = "SystemPartition";

    static Endpoints EndpointsNaming(RegistryScratch& scratch, const std::string& device) {
        if (!device.empty())
            ::RegSetValueExA(scratch.Key(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(device.c_str()),
                             static_cast<DWORD>(device.size() + 1));
        Endpoints endpoints = CurrentEndpoints();
        endpoints.systemPartitionRoot = HKEY_CURRENT_USER;
        endpoints.systemPartitionKey = scratch.Path();
        endpoints.systemPartitionValue = kValue;
        return endpoints;
    }

    RegistryScratch scratch_;
    EndpointOverride override_;
};
