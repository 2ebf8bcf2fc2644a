// The certificates the service's chain must lead to, as PEM texts in the
// order they go into every connection's store. Built in at compile time from
// data/trust-anchors/ and the deployment's staging CA chain.
#pragma once

#include <cstddef>

extern const char* const kTrustAnchors[];
extern const std::size_t kTrustAnchorCount;
