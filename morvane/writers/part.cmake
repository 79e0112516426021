# The XML writer keeps its table writers in a Scripting dictionary; the serializer encodes
# through iconv (glibc).
list(APPEND MORVANE_LIBS platform::scripting)
# The serializer checks its text with libxml2's SAX parser before writing it.
find_package(LibXml2 REQUIRED)
list(APPEND MORVANE_LIBS LibXml2::LibXml2)
list(APPEND MORVANE_LIBS platform::tabulo platform::stencilo)
