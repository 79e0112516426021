// Automation errors: a kind, the runtime's error number and a description.
#pragma once

#include <new>
#include <cstdint>
#include <exception>
#include <string>

#include "automation/text.h"

namespace automation {

enum class ErrorKind : uint8_t {
  InvalidCall,       // 5   invalid procedure call or argument
  KeyNotFound,       // 5   a keyed collection has no item under the key
  Overflow,          // 6
  Subscript,         // 9   subscript out of range
  DivisionByZero,    // 11
  TypeMismatch,      // 13
  ObjectNotSet,      // 91  object variable not set
  InvalidUseOfNull,  // 94
  CannotCreate,      // 429 cannot create the object
  MemberNotFound,    // 438 object does not support the property or method
  WrongArgCount,     // 450 wrong number of arguments or invalid property assignment
  DuplicateKey,      // 457 key already associated with an element of the collection
  Syntax,            // 1002 syntax error in a script expression
  OutOfMemory,       // 7
  Failed,            // any other failure, with the HRESULT of its source
};

// The runtime error number of a kind (Failed gives 0; its HRESULT carries the code).
int32_t ErrorNumber(ErrorKind kind);
const char16_t* DefaultDescription(ErrorKind kind);

class AutomationError : public std::exception {
 public:
  explicit AutomationError(ErrorKind kind, Bstr description = {}, Bstr source = {});
  // A failure reported by a component as an HRESULT.
  static AutomationError FromHResult(int32_t hr, Bstr description, Bstr source = {});

  ErrorKind kind() const { return kind_; }
  int32_t number() const { return number_; }
  // The HRESULT of the error: 0x800A0000 | number for runtime errors.
  int32_t hresult() const { return hresult_; }
  const Bstr& description() const { return description_; }
  const Bstr& source() const { return source_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  ErrorKind kind_;
  int32_t number_;
  int32_t hresult_;
  Bstr description_;
  Bstr source_;
  std::string what_;
};

[[noreturn]] void Raise(ErrorKind kind, Bstr description = {});

// True inside a catch block whose exception says memory ran out (std::bad_alloc, the
// runtime's Out of memory error, or a component's E_OUTOFMEMORY): code that ignores the errors
// of an optional step lets these through.
inline bool CaughtOutOfMemory() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const AutomationError& e) {
    return e.kind() == ErrorKind::OutOfMemory || e.hresult() == int32_t(0x8007000Eu);
  } catch (...) {
    return false;
  }
}

// Runs f; running out of memory inside it is raised as the runtime's "Out of memory" error.
template <class F>
decltype(auto) RaiseOutOfMemory(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    throw AutomationError(ErrorKind::OutOfMemory);
  }
}

}  // namespace automation
