# What `cmake --install` puts under a prefix for a host:
#
#   lib/vorn_toolbox.so                 the module a host loads (or activates through the registry)
#   lib/vorn_python_host.so             the embedded Python host, which the framework loads from
#                                       its own folder on first need (the only one to link libpython)
#   lib/libvorn_<name>.so               the runtime and host libraries it stands on; a host links
#                                       vorn_platform and vorn_framework
#   bin/vorn-regsvr                     the register-server command
#   include/vorn/...                    the public headers (below)
#   lib/cmake/vorn_toolbox/             the package: find_package(vorn_toolbox)
#
# Everything finds its neighbours through a relative run path, so the prefix can move.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORN_PACKAGE_VERSION 1.0.0)
set(VORN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn_toolbox)
set(VORN_PUBLIC_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/vorn)

# The headers a host includes: the platform's runtime, the framework's interfaces and
# coclasses that a host calls, the geodatabase factory's class identifier and the library's
# class identifiers. What they include is installed with them; the configuration fails when
# that reaches a header a host has no business with (a header listed here is a host's).
set(VORN_PUBLIC_HEADERS
  platform/windows.h
  host/framework/toolbox_interfaces.h
  host/framework/toolbox_workspace_interfaces.h
  host/framework/werkbin_events.h
  host/framework/domain_interfaces.h
  host/framework/framework_classes.h
  host/framework/framework_data_types.h
  host/data_access/geodatabase_classes.h
  vorn_toolbox/class_ids.h
  vorn_toolbox/script_entry_points.h
  vorn_toolbox/model_script_converter.h)

# Sets `out` to `entries` and every header they include by a quoted path below src/,
# transitively.
function(vorn_header_closure out)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
      message(FATAL_ERROR "public header ${header} does not exist")
    endif()
    list(APPEND found ${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/src/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" included "${line}")
      list(APPEND pending ${included})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

vorn_header_closure(vorn_installed_headers ${VORN_PUBLIC_HEADERS})
foreach(header IN LISTS vorn_installed_headers)
  if(header MATCHES "_internal\\.h$" OR NOT (header MATCHES "^(platform|host/framework|vorn_toolbox)/"
                                            OR header IN_LIST VORN_PUBLIC_HEADERS))
    message(FATAL_ERROR "a public header includes ${header}, which hosts do not get: "
      "give the host a public header without it")
  endif()
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header} DESTINATION ${VORN_PUBLIC_INCLUDE_DIR}/${folder})
endforeach()

# Every shared library the module stands on, found through the link dependencies of its
# targets, so that a library added later is installed without a change here.
function(vorn_shared_dependencies out target)
  set(pending ${target})
  set(seen)
  set(shared)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      get_target_property(imported ${current} IMPORTED)
      if(NOT imported)
        list(APPEND shared ${current})
      endif()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libraries ${current} ${property})
      if(libraries)
        list(APPEND pending ${libraries})
      endif()
    endforeach()
  endwhile()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

vorn_shared_dependencies(vorn_installed_libraries vorn_toolbox)
set_target_properties(vorn_toolbox ${vorn_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(vorn-regsvr PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${vorn_installed_libraries} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vorn_toolbox LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_target_properties(vorn_python_host PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS vorn_python_host LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vorn-regsvr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A sanitizer build's libraries need the sanitizer runtimes in the host, so the package
# passes the same options on to what links against it.
if(VORN_SANITIZE)
  set(VORN_PACKAGE_LINK_OPTIONS "-fsanitize=address,undefined")
else()
  set(VORN_PACKAGE_LINK_OPTIONS "")
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vorn_toolboxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/vorn_toolboxConfig.cmake
  INSTALL_DESTINATION ${VORN_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR VORN_PUBLIC_INCLUDE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/vorn_toolboxConfigVersion.cmake
  VERSION ${VORN_PACKAGE_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package/vorn_toolboxConfig.cmake
  ${PROJECT_BINARY_DIR}/package/vorn_toolboxConfigVersion.cmake
  DESTINATION ${VORN_PACKAGE_DIR})
