# The shared services stand on the Automation runtime, the Script Control and Keelson's
# message service; the binder on the DOM.
list(APPEND MORVANE_LIBS platform::automation platform::scriptcontrol platform::keelson platform::filewrite)
