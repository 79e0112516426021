# Install rules, included once at the end of the top-level CMakeLists.txt when every target is
# defined.  `cmake --install <build> --prefix <prefix>` lays out:
#   lib/lib<name>.so                       the five deliverables
#   lib/libplatform_<stand-in>.so          the stand-ins they link against
#   include/<name>/...                     each deliverable's public headers
#   include/<stand-in>/...                 the stand-ins' headers
#   lib/cmake/<name>/                      package <name>: find_package(<name> CONFIG) gives <name>::<name>
#   lib/cmake/xmlfamily-platform/          package of the stand-ins (targets platform::<stand-in>)
#   lib/pkgconfig/<name>.pc                pkg-config file of each deliverable
# Installed libraries find each other beside themselves (RUNPATH $ORIGIN); no installed file
# names the build or source tree.
include(CMakePackageConfigHelpers)

set(QX_PLATFORM_PACKAGE xmlfamily-platform)
set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(QX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Targets reachable from TARGETS through their link libraries (private ones too), without
# imported targets; PUBLIC_ONLY follows only the link interface.  The result holds the real
# names (aliases resolved), TARGETS included.
function(qx_link_closure out)
  cmake_parse_arguments(A "PUBLIC_ONLY" "" "TARGETS" ${ARGN})
  set(todo ${A_TARGETS})
  set(seen "")
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(real ${t} ALIASED_TARGET)
    if(real)
      set(t ${real})
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    set(libs "")
    if(iface)
      list(APPEND libs ${iface})
    endif()
    if(NOT A_PUBLIC_ONLY)
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    foreach(l ${libs})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

get_property(qx_deliverables GLOBAL PROPERTY QX_DELIVERABLES)
qx_link_closure(qx_needed TARGETS ${qx_deliverables})
set(qx_platform_targets "")
foreach(t ${qx_needed})
  if(t MATCHES "^platform_(.*)$")
    list(APPEND qx_platform_targets ${t})
  endif()
endforeach()
list(SORT qx_platform_targets)

# The stand-ins: one export set and one package.
foreach(t ${qx_platform_targets})
  string(REGEX REPLACE "^platform_" "" short ${t})
  set_target_properties(${t} PROPERTIES EXPORT_NAME ${short} INSTALL_RPATH "$ORIGIN")
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/${short}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT xmlfamily)
endforeach()
install(TARGETS ${qx_platform_targets} EXPORT ${QX_PLATFORM_PACKAGE}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT xmlfamily)
install(EXPORT ${QX_PLATFORM_PACKAGE} NAMESPACE platform::
  FILE ${QX_PLATFORM_PACKAGE}-targets.cmake
  DESTINATION ${QX_CMAKE_DIR}/${QX_PLATFORM_PACKAGE} COMPONENT xmlfamily)
# The third-party packages whose targets the stand-ins' link interfaces name.
set(qx_platform_dependencies "")
foreach(t ${qx_platform_targets})
  get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
  if(iface AND "XercesC::XercesC" IN_LIST iface)
    set(qx_platform_dependencies "find_dependency(XercesC)\n")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cmake/${QX_PLATFORM_PACKAGE}-config.cmake CONTENT
"# The platform stand-ins under the xmlfamily libraries: targets platform::<stand-in>.
include(CMakeFindDependencyMacro)
@qx_platform_dependencies@include(\"\${CMAKE_CURRENT_LIST_DIR}/@QX_PLATFORM_PACKAGE@-targets.cmake\")
" @ONLY)
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/cmake/${QX_PLATFORM_PACKAGE}-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/${QX_PLATFORM_PACKAGE}-config.cmake
  ${CMAKE_BINARY_DIR}/cmake/${QX_PLATFORM_PACKAGE}-config-version.cmake
  DESTINATION ${QX_CMAKE_DIR}/${QX_PLATFORM_PACKAGE} COMPONENT xmlfamily)

# The pkg-config prefix, relative to the folder of the .pc files.
file(RELATIVE_PATH qx_pc_prefix /prefix/${QX_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" qx_pc_prefix "${qx_pc_prefix}")

# Each deliverable: its library and headers, its package and its pkg-config file.
foreach(name ${qx_deliverables})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${name} INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${name} EXPORT ${name}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT xmlfamily)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${name}/include/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT xmlfamily)
  install(EXPORT ${name} NAMESPACE ${name}:: FILE ${name}-targets.cmake
    DESTINATION ${QX_CMAKE_DIR}/${name} COMPONENT xmlfamily)

  # What a host's own code links against: the library and its link interface.
  qx_link_closure(iface PUBLIC_ONLY TARGETS ${name})
  set(dependencies "find_dependency(${QX_PLATFORM_PACKAGE} ${PROJECT_VERSION} EXACT CONFIG\n")
  string(APPEND dependencies "  HINTS \"\${CMAKE_CURRENT_LIST_DIR}/..\")\n")
  set(pc_libs "-L\${libdir} -l${name}")
  set(pc_requires "")
  foreach(t ${iface})
    if(t MATCHES "^platform_")
      string(APPEND pc_libs " -l${t}")
    endif()
    get_target_property(t_iface ${t} INTERFACE_LINK_LIBRARIES)
    if(t_iface AND "XercesC::XercesC" IN_LIST t_iface)
      set(pc_requires "xerces-c")
    endif()
  endforeach()
  get_target_property(own_iface ${name} INTERFACE_LINK_LIBRARIES)
  if("XercesC::XercesC" IN_LIST own_iface)
    string(APPEND dependencies "find_dependency(XercesC)\n")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cmake/${name}-config.cmake CONTENT
"# lib@name@ of the xmlfamily libraries: target @name@::@name@.
include(CMakeFindDependencyMacro)
@dependencies@include(\"\${CMAKE_CURRENT_LIST_DIR}/@name@-targets.cmake\")
" @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/${name}-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/cmake/${name}-config.cmake
    ${CMAKE_BINARY_DIR}/cmake/${name}-config-version.cmake
    DESTINATION ${QX_CMAKE_DIR}/${name} COMPONENT xmlfamily)

  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc CONTENT
"prefix=\${pcfiledir}/@qx_pc_prefix@
libdir=\${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=\${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: @name@
Description: lib@name@ of the xmlfamily libraries
Version: @PROJECT_VERSION@
Requires: @pc_requires@
Cflags: -I\${includedir}
Libs: @pc_libs@
" @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${QX_PKGCONFIG_DIR}
    COMPONENT xmlfamily)
endforeach()
