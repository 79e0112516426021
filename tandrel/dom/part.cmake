# The DOM wrapper stands on Xerces-C (started through the process-wide guard) and brindle.
find_package(XercesC REQUIRED)
list(APPEND TANDREL_LIBS XercesC::XercesC platform::xercesinit platform::brindle platform::filewrite)
