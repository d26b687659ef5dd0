// Lets tests and the simulated build point the TRIM switch and the update check at stand-ins:
// a stand-in fsutil, a scratch registry key, a loopback update server. Never part of the
// production program.
#pragma once

#include "app/Endpoints.h"

// Puts `endpoints` in force until the returned guard is destroyed; the ones before come back then.
class EndpointOverride {
public:
    explicit EndpointOverride(const Endpoints& endpoints);
    ~EndpointOverride();
    EndpointOverride(const EndpointOverride&) = delete;
    EndpointOverride& operator=(const EndpointOverride&) = delete;

private:
    Endpoints endpoints_;
    const Endpoints* previous_;
};
