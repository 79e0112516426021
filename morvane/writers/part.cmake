# The XML writer keeps its table writers in a Scripting dictionary; the serializer encodes
# through iconv (glibc).
list(APPEND MORVANE_LIBS platform::scripting)
list(APPEND MORVANE_LIBS platform::tabulo platform::stencilo)
