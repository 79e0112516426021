# The DOM wrapper stands on Xerces-C and brindle.
find_package(XercesC REQUIRED)
list(APPEND TANDREL_LIBS XercesC::XercesC platform::brindle platform::filewrite)
