# The web-service client stands on the base library, the SOAP toolkit and the COM basics.
list(APPEND TANDREL_LIBS platform::brindle platform::soap platform::win platform::filewrite)
