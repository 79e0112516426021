// Test hook, linked only into test programs through the internal static build of sarnet;
// not among libsarnet.so's exports.
#pragma once

namespace sarnet_testing {

// Replaces XMLPlatformUtils::Initialize in Initial (nullptr restores it).  A replacement that
// throws makes Initial report that the platform could not be initialised.
void SetPlatformInitializer(void (*initializer)());

}  // namespace sarnet_testing
