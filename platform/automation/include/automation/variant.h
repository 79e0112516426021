// The Automation VARIANT as a value type: Empty, Null, Boolean, Integer (16-bit), Long (32-bit),
// Double, Date, String and Object, with the runtime's coercions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"

namespace automation {

class Object;
using ObjRef = std::shared_ptr<Object>;

// Automation Boolean: True is -1.
using VBool = int16_t;
constexpr VBool VTrue = -1;
constexpr VBool VFalse = 0;
constexpr VBool ToVBool(bool b) { return b ? VTrue : VFalse; }

// LongLong is the 8-byte integer (VT_I8): its text is its exact decimal.
enum class VarType : uint8_t {
  Empty,
  Null,
  Boolean,
  Integer,
  Long,
  Double,
  Date,
  String,
  Object,
  StringArray,
  LongLong
};

// o as a T, nullptr when o is Nothing or of another class; an object of class T itself is
// told apart without a dynamic cast.
template <class T, class U>
std::shared_ptr<T> ObjectAs(const std::shared_ptr<U>& o) {
  if (!o) return nullptr;
  if (typeid(*o) == typeid(T)) return std::static_pointer_cast<T>(o);
  return std::dynamic_pointer_cast<T>(o);
}

class Variant {
 public:
  Variant() = default;
  Variant(Bstr s) : type_(VarType::String), str_(std::move(s)) {}
  Variant(const char16_t* s) : type_(VarType::String), str_(s) {}
  Variant(std::u16string_view s) : type_(VarType::String), str_(s) {}
  Variant(ObjRef o) : type_(VarType::Object), obj_(std::move(o)) {}
  template <class T,
            class = std::enable_if_t<std::is_base_of_v<Object, T> && !std::is_same_v<T, Object>>>
  Variant(std::shared_ptr<T> o) : type_(VarType::Object), obj_(std::move(o)) {}
  Variant(std::nullptr_t) : type_(VarType::Object) {}

  static Variant Null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
  }
  static Variant Bool(bool b) {
    Variant v;
    v.type_ = VarType::Boolean;
    v.i_ = b ? -1 : 0;
    return v;
  }
  static Variant I2(int16_t x) {
    Variant v;
    v.type_ = VarType::Integer;
    v.i_ = x;
    return v;
  }
  static Variant I4(int32_t x) {
    Variant v;
    v.type_ = VarType::Long;
    v.i_ = x;
    return v;
  }
  static Variant I8(int64_t x) {
    Variant v;
    v.type_ = VarType::LongLong;
    v.l_ = x;
    return v;
  }
  static Variant R8(double x) {
    Variant v;
    v.type_ = VarType::Double;
    v.d_ = x;
    return v;
  }
  static Variant Date(double x) {
    Variant v;
    v.type_ = VarType::Date;
    v.d_ = x;
    return v;
  }
  // An array of texts (lower bound 0).  Copies of the Variant share the array, as an array
  // passed by reference is shared between caller and callee.
  static Variant StringArray(std::vector<Bstr> items) {
    Variant v;
    v.type_ = VarType::StringArray;
    v.arr_ = std::make_shared<std::vector<Bstr>>(std::move(items));
    return v;
  }

  VarType type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsObject() const { return type_ == VarType::Object; }
  bool IsString() const { return type_ == VarType::String; }
  bool IsArray() const { return type_ == VarType::StringArray; }
  // Boolean, Integer, Long, LongLong, Double or Date.
  bool IsNumeric() const {
    return type_ == VarType::Boolean || type_ == VarType::Integer || type_ == VarType::Long ||
           type_ == VarType::LongLong || type_ == VarType::Double || type_ == VarType::Date;
  }

  // Raw contents; valid for the matching type only.
  const Bstr& str() const { return str_; }
  Bstr& str() { return str_; }
  const ObjRef& obj() const { return obj_; }
  int32_t integer() const { return i_; }   // Boolean (-1/0), Integer, Long
  int64_t longlong() const { return l_; }  // LongLong
  double real() const { return d_; }       // Double, Date
  // The array of a StringArray; TypeMismatch for any other type.
  std::vector<Bstr>& strings() const {
    if (type_ != VarType::StringArray) throw AutomationError(ErrorKind::TypeMismatch);
    return *arr_;
  }

  // Coercions of the runtime (CStr, CDbl, CInt, CLng, CBool); they raise TypeMismatch,
  // Overflow or InvalidUseOfNull.
  Bstr ToBstr() const;
  double ToDouble() const;
  int16_t ToInteger() const;
  int32_t ToLong() const;
  bool ToBool() const;
  ObjRef ToObject() const;
  // Object of class T or TypeMismatch; a Nothing reference gives nullptr.
  template <class T>
  std::shared_ptr<T> ToObjectOf() const {
    if (type_ != VarType::Object) throw AutomationError(ErrorKind::TypeMismatch);
    if (!obj_) return nullptr;
    auto t = ObjectAs<T>(obj_);
    if (!t) throw AutomationError(ErrorKind::TypeMismatch);
    return t;
  }

  // Name of the type as TypeName reports it ("Empty", "Integer", "String", ...).
  Bstr TypeName() const;

 private:
  VarType type_ = VarType::Empty;
  int32_t i_ = 0;
  int64_t l_ = 0;
  double d_ = 0;
  Bstr str_;
  ObjRef obj_;
  std::shared_ptr<std::vector<Bstr>> arr_;
};

using Args = std::vector<Variant>;

// Number text of the runtime: 15 significant digits, "E+nn" exponents, "." decimals.
Bstr FormatDouble(double d);
// Parses a numeric text the way the runtime coerces strings to numbers (blanks around, sign,
// decimals, exponent, &H / &O prefixes); false when it is not a number.  Locale-independent.
bool ParseNumber(std::u16string_view text, double& out);

// Dates are days since 1899-12-30 with the time as the fraction.
double DateFromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
void DateToParts(double date, int& year, int& month, int& day, int& hour, int& minute, int& second);
// Current local date and time.
double NowDate();
// Text of a date: "YYYY-MM-DD", "HH:MM:SS" or both, as the parts present require.
Bstr FormatDate(double date);

}  // namespace automation
