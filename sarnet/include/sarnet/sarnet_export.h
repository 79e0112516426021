// Export macro of libsarnet.so: CSarnet is exported whole.
#pragma once

#define SARNET_API __attribute__((visibility("default")))
