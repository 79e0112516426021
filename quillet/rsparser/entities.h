#pragma once
// Entity references in block-information texts.
#include "ver18e/ucs2string.h"

namespace quillet {

// Replaces the general entity references of `text`: the predefined entities and character
// references ("&amp;", "&#233;", "&#xE9;") by their characters, any other named reference by
// what libxml2 decodes it to.  A "&" that does not start a well-formed reference stays as
// text, "%" is never touched, and a reference that cannot be decoded stays as it stands.
// libxml2's messages go to a handler of ours, never to stderr.  Returns the number of
// references left undecoded.
int DecodeGeneralEntities(ucs2string& text);

}  // namespace quillet
