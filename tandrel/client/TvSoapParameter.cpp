/*
 * Builds SOAP parameters as plain value objects: a text one leaves intValue at -1, an integer one
 * has an empty value and type kInteger.
 */
#include <tandrel/TvSoapParameter.h>

TvSoapParameter::TvSoapParameter(const brindle::String& n, const brindle::String& v, int32_t t)
    : name(n), value(v), intValue(-1), type(t) {}

TvSoapParameter::TvSoapParameter(const brindle::String& n, int32_t i)
    : name(n), value(), intValue(i), type(kInteger) {}

TvSoapParameter::TvSoapParameter(const TvSoapParameter& other) = default;
TvSoapParameter& TvSoapParameter::operator=(const TvSoapParameter& other) = default;
TvSoapParameter::~TvSoapParameter() = default;
