#include "app/testing/EndpointOverride.h"

extern const Endpoints* g_endpointOverride;

EndpointOverride::EndpointOverride(const Endpoints& endpoints)
    : endpoints_(endpoints), previous_(g_endpointOverride) {
    g_endpointOverride = &endpoints_;
}

EndpointOverride::~EndpointOverride() { g_endpointOverride = previous_; }
