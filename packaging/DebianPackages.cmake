# The Debian packages, made by CPack from the install rules (scripts/package):
#   omnikvtlink    the panel, the tools, the services and the example configuration
#   libkvtsh1      the registry library, alone, so programs of other packages can depend on it
#   libkvtsh-dev   KVTSh.h, the link libKVTSh.so, kvtsh.pc and the CMake package for building
#                  against it
set(OMNI_PACKAGE_MAINTAINER "omniKVTlink maintainers <maintainers@omnikvtlink.invalid>"
  CACHE STRING "Maintainer named in the Debian packages")
set(OMNI_DEB_SOURCE omnikvtlink)
set(OMNI_DEB_VERSION ${PROJECT_VERSION}-1)
# SOURCE_DATE_EPOCH, when set, makes the date (and so the packages) reproducible.
string(TIMESTAMP OMNI_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME omnikvtlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${OMNI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The debug information goes into -dbgsym packages (unstripped here, so that CPack finds it to
# split off; it strips the programs and the library itself).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL panel library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${OMNI_DEB_SOURCE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The programs need the library of the other package: dpkg-shlibdeps finds it in the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
# The panel and the tools are built from the same sources as the library: exactly that version.
set(sameLibrary "libkvtsh1 (= ${OMNI_DEB_VERSION})")

set(CPACK_DEBIAN_PANEL_PACKAGE_NAME omnikvtlink)
set(CPACK_DEBIAN_PANEL_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PANEL_PACKAGE_DEPENDS "${sameLibrary}, systemd")
set(CPACK_DEBIAN_PANEL_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PANEL_DESCRIPTION "operator panel for a modular I/O rack
One narrow window shows the live state of every module of an industrial I/O
rack: binary input and output lamps, filtered and scaled analog values, the
link, heartbeat and watchdog-relay lamps. Operators switch outputs by pressing
lamps and calibrate analog channels in an editor that saves to an INI file.
.
This package holds the panel, the registry tool kvt, the plant simulator
kvtsim, the Modbus bridge kvtmodbus, the MQTT bridge kvtmqtt, the historian
kvthist, the OPC UA server kvtopcua, their systemd services and an example
configuration.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libkvtsh1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "shared-variable registry of omniKVTlink (library)
libKVTSh keeps named binary and analog variables in a memory-mapped file that
several processes read and write at once: the operator panel, the drivers
that keep it in step with a plant, and any other program.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libkvtsh-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${sameLibrary}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "shared-variable registry of omniKVTlink (development files)
The header KVTSh.h, the pkg-config file kvtsh.pc, the CMake package KVTSh
(find_package(KVTSh) gives the target KVTSh::KVTSh) and the manual page
KVTSh.h(3), for building programs against libKVTSh.")

configure_file(debian/changelog.in debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(omni_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
add_dependencies(omni_installed omni_changelog)
# Every package carries its copyright, its changelog and the lintian tags it explains; the last
# two only in the packages (EXCLUDE_FROM_ALL keeps them out of a plain cmake --install).
foreach(component panel library development)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES debian/copyright DESTINATION ${OMNI_DOC_DIR}/${package} COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
    DESTINATION ${OMNI_DOC_DIR}/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES debian/${package}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The panel's maintainer scripts: the user and group, the shared directories, the services.
set(scripts "")
foreach(script postinst prerm postrm)
  configure_file(debian/omnikvtlink/${script}.in debian/omnikvtlink/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  list(APPEND scripts ${CMAKE_CURRENT_BINARY_DIR}/debian/omnikvtlink/${script})
endforeach()
list(JOIN conffiles "\n" conffileLines)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/omnikvtlink/conffiles "${conffileLines}\n")
set(CPACK_DEBIAN_PANEL_PACKAGE_CONTROL_EXTRA
  ${scripts} ${CMAKE_CURRENT_BINARY_DIR}/debian/omnikvtlink/conffiles)
# ldconfig through dpkg's trigger, once per run, instead of a call in each script.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/libkvtsh1/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/libkvtsh1/postinst ${CMAKE_CURRENT_SOURCE_DIR}/debian/libkvtsh1/postrm)

include(CPack)
