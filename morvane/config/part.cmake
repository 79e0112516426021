# The binder loads configuration files into MSXML documents.
list(APPEND MORVANE_LIBS platform::msxml platform::win)
