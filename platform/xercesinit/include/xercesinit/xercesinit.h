#pragma once
// One process-wide guard of Xerces-C's start-up and shutdown.
//
// Xerces-C counts XMLPlatformUtils::Initialize and Terminate calls in a plain variable and sets
// up (first Initialize) or tears down (last Terminate) its process-wide state without a lock.
// Every user of Xerces-C in the process goes through Begin and End instead: each call is
// passed on to Initialize or Terminate under one mutex, so the count stays exact, the set-up
// and tear-down never overlap, and the platform is torn down only when the last use of the
// whole process ends.  A thread that holds a use may parse while others begin and end theirs.
#include <stdexcept>

namespace xercesinit {

// Thrown by the panic handler installed with the platform: Xerces-C found a condition it
// cannot go on from (no transcoding service, a mutex failure, message catalog missing...).
class Panic : public std::runtime_error {
 public:
  explicit Panic(const char* reason);
};

// Begins one use: XMLPlatformUtils::Initialize with the library defaults (default locale, no
// NLS home, the default memory manager) and the guard's throwing panic handler.  Once the
// platform is up, a use only counts.  A start-up that fails (XMLException,
// OutOfMemoryException, Panic, ...) cannot be undone: Xerces-C's Terminate then frees what was
// never made.  The exception is thrown on, the use is not taken, and the platform is left as
// it is, marked unusable: every later Begin throws Panic.
void Begin();

// Starts the platform once for the rest of the process and keeps it up, so that later uses
// never run the start-up (and never fail in it); true when the platform is up.  A later call
// does nothing but answer.  The kept use is not one of Uses().
bool Keep() noexcept;

// Ends one use begun with Begin: XMLPlatformUtils::Terminate; nothing when no use is open.
// Never throws.
void End() noexcept;

// Uses begun and not yet ended through the guard (for tests).
long Uses() noexcept;

// One use for the lifetime of the object.
class Use {
 public:
  Use() { Begin(); }
  ~Use() { End(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
};

}  // namespace xercesinit
