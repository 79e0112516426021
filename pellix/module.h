// The module's lock count: live objects plus class-factory references and locks held by clients.
#pragma once

#include <cstdint>

namespace pellix {

void ModuleLock();
void ModuleUnlock();
int32_t ModuleLockCount();

}  // namespace pellix
