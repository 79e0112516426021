# The streaming parser under the skin parser.
list(APPEND QUILLET_LIBS platform::vpxml)
