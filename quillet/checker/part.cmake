# The checker reads the host's session context and compares public version numbers.
list(APPEND QUILLET_LIBS platform::tsrcl platform::tqserialize)
