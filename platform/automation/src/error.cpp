/*
 * Gives each kind of error a runtime number, an HRESULT and a text. The constructor derives all
 * three from the kind, and a description from the caller replaces the default text. FromHResult is
 * for failures known only by their HRESULT: it keeps that code and uses the kind Failed, whose
 * number is 0.
 */
#include "automation/error.h"
#include "win/types.h"

namespace automation {

// InvalidCall and KeyNotFound share the number 5, so a number does not always lead back to one
// kind.
int32_t ErrorNumber(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidCall:
      return 5;
    case ErrorKind::KeyNotFound:
      return 5;
    case ErrorKind::Overflow:
      return 6;
    case ErrorKind::Subscript:
      return 9;
    case ErrorKind::DivisionByZero:
      return 11;
    case ErrorKind::TypeMismatch:
      return 13;
    case ErrorKind::ObjectNotSet:
      return 91;
    case ErrorKind::InvalidUseOfNull:
      return 94;
    case ErrorKind::CannotCreate:
      return 429;
    case ErrorKind::MemberNotFound:
      return 438;
    case ErrorKind::WrongArgCount:
      return 450;
    case ErrorKind::DuplicateKey:
      return 457;
    case ErrorKind::Syntax:
      return 1002;
    case ErrorKind::OutOfMemory:
      return 7;
    case ErrorKind::Failed:
      return 0;
  }
  return 0;
}

const char16_t* DefaultDescription(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidCall:
      return u"Invalid procedure call or argument";
    case ErrorKind::KeyNotFound:
      return u"Invalid procedure call or argument";
    case ErrorKind::Overflow:
      return u"Overflow";
    case ErrorKind::Subscript:
      return u"Subscript out of range";
    case ErrorKind::DivisionByZero:
      return u"Division by zero";
    case ErrorKind::TypeMismatch:
      return u"Type mismatch";
    case ErrorKind::ObjectNotSet:
      return u"Object variable not set";
    case ErrorKind::InvalidUseOfNull:
      return u"Invalid use of Null";
    case ErrorKind::CannotCreate:
      return u"ActiveX component can't create object";
    case ErrorKind::MemberNotFound:
      return u"Object doesn't support this property or method";
    case ErrorKind::WrongArgCount:
      return u"Wrong number of arguments or invalid property assignment";
    case ErrorKind::DuplicateKey:
      return u"This key is already associated with an element of this collection";
    case ErrorKind::Syntax:
      return u"Syntax error";
    case ErrorKind::OutOfMemory:
      return u"Out of memory";
    case ErrorKind::Failed:
      return u"Automation error";
  }
  return u"";
}

// The HRESULT carries the number in its low 16 bits: TypeMismatch is 13, which gives 0x800A000D.
AutomationError::AutomationError(ErrorKind kind, Bstr description, Bstr source)
    : kind_(kind),
      number_(ErrorNumber(kind)),
      hresult_(int32_t(0x800A0000u | uint32_t(ErrorNumber(kind)))),
      description_(description.empty() ? Bstr(DefaultDescription(kind)) : std::move(description)),
      source_(std::move(source)) {
  // Failed has no number of its own and would end up as 0x800A0000, so it takes the general
  // failure code.
  if (kind == ErrorKind::Failed) hresult_ = E_FAIL;
  // Built from the member, because the parameter may have been moved from by now.
  what_ = ToUtf8(description_);
}

AutomationError AutomationError::FromHResult(int32_t hr, Bstr description, Bstr source) {
  // Going through Failed fills in the default text when the description is empty; the code is
  // replaced afterwards.
  AutomationError e(ErrorKind::Failed, std::move(description), std::move(source));
  e.hresult_ = hr;
  return e;
}

void Raise(ErrorKind kind, Bstr description) {
  throw AutomationError(kind, std::move(description));
}

}  // namespace automation
