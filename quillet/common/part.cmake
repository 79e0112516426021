# Platform stand-ins libquillet links against, and libxml2 for entity decoding (started through
# the process-wide libxml2init).
find_package(LibXml2 REQUIRED)
list(APPEND QUILLET_LIBS platform::plinth platform::razad platform::vplib platform::ver18e
  platform::skein platform::mosk platform::reengine platform::qx4m LibXml2::LibXml2
  platform::libxml2init platform::win)
