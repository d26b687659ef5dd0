#include "app/testing/EndpointOverride.h"

#include <cstdio>
#include <cstdlib>

extern const Endpoints* g_endpointOverride;

EndpointOverride::EndpointOverride(const Endpoints& endpoints)
    : endpoints_(endpoints), previous_(g_endpointOverride) {
    // The stand-in servers of tests and the simulated build listen on the loopback over http.
    endpoints_.loopbackHttp = true;
    g_endpointOverride = &endpoints_;
}

EndpointOverride::~EndpointOverride() {
    // Overrides nest: one that ends while a later one is still in force would bring back
    // endpoints that no longer exist when the later one ends.
    if (g_endpointOverride != &endpoints_) {
        std::fputs("EndpointOverride: ended while a later override is still in force\n", stderr);
        std::abort();
    }
    g_endpointOverride = previous_;
}
