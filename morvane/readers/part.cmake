# The SQL reader reads through ADO; the year/month provider shows its dialog through forms.
list(APPEND MORVANE_LIBS platform::ado platform::forms platform::scripting)
list(APPEND MORVANE_LIBS platform::tabulo)
