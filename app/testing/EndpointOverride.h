// Lets tests and the simulated build point the TRIM switch, the update check and the system
// partition's name at stand-ins: a stand-in fsutil, scratch registry keys, a loopback update
// server. Never part of the production program.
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
