// TvSoapParameter: one parameter of a gateway request (kind 0 text, 1 integer, 2 the contents of
// the file named by value).
#pragma once

#include "brindle/String.h"
#include <tandrel/tandrel_export.h>

#include <cstdint>

class TANDREL_API TvSoapParameter {
 public:
  enum Kind : int32_t { kText = 0, kInteger = 1, kFile = 2 };

  // Kinds 0 and 2; intValue becomes -1.
  TvSoapParameter(const brindle::String& name, const brindle::String& value, int32_t type);
  // Kind 1; value stays empty.
  TvSoapParameter(const brindle::String& name, int32_t intValue);
  TvSoapParameter(const TvSoapParameter& other);
  TvSoapParameter& operator=(const TvSoapParameter& other);
  ~TvSoapParameter();

  brindle::String name;
  brindle::String value;
  int32_t intValue;
  int32_t type;
};
