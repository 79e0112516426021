// A read-modify-write of the registry under one exclusive lock.
#include "registry_internal.h"

using namespace win::reg_detail;

namespace win {

RegistryTransaction::RegistryTransaction() : status_(ERROR_SUCCESS) {
  State& s = state();
  s.mutex.lock();  // held until the destructor
  // A nested transaction only takes over the outer one's status; the file lock, the load and the
  // snapshot belong to the outermost, so a nested rollback() also undoes what the outer one
  // changed.
  if (s.depth++ > 0) {
    status_ = s.txn_status;
    return;
  }
  s.txn_path = RegistryFile();
  s.dirty = false;
  int fd;
  LONG r = LockFile(s.txn_path, true, fd);
  s.lock_fd = fd;
  if (r == ERROR_SUCCESS) r = load(s, s.txn_path);
  if (r == ERROR_SUCCESS) {
    try {
      s.snapshot = s.store;
    } catch (const std::bad_alloc&) {
      r = ERROR_OUTOFMEMORY;
    }
  }
  s.txn_status = r;
  status_ = r;
}

LONG RegistryTransaction::commit() {
  State& s = state();
  if (s.txn_status != ERROR_SUCCESS) return s.txn_status;
  if (!s.dirty) return ERROR_SUCCESS;
  LONG r = save(s, s.txn_path, s.store);
  if (r == ERROR_SUCCESS) {
    s.dirty = false;
    // The snapshot moves forward with a successful save, so a later rollback() returns to this
    // state and not to the one first loaded.
    s.snapshot = s.store;
  }
  return r;
}

void RegistryTransaction::rollback() {
  State& s = state();
  if (s.txn_status != ERROR_SUCCESS) return;
  s.store = s.snapshot;
  s.dirty = false;
}

RegistryTransaction::~RegistryTransaction() {
  State& s = state();
  if (--s.depth == 0) {
    // Changes still dirty here are saved even without a commit(), so dropping them takes a
    // rollback(), which clears the flag.
    if (s.txn_status == ERROR_SUCCESS && s.dirty) {
      if (save(s, s.txn_path, s.store) != ERROR_SUCCESS) s.cached = false;  // reread next time
    }
    s.dirty = false;
    s.snapshot = Store{};
    UnlockFile(s.lock_fd);
    s.lock_fd = -1;
    s.txn_status = ERROR_SUCCESS;
  }
  s.mutex.unlock();
}

}  // namespace win
