# The HTTP file transfers: uploads through the XMLHTTP request object, downloads through the
# Internet functions.
list(APPEND TANDREL_LIBS platform::msxml platform::wininet platform::brindle platform::win)
