# Debian packages, made by `cpack -G DEB` in a build configured with the /usr prefix:
#   libsrmutil<major>  the two versioned shared libraries (component libraries)
#   libsrmutil-dev     headers, the unversioned links, the CMake package and the pkg-config file
#                      (component development)
#   srmutil            the program, its man page and its bash completion (component program),
#                      when the build makes the program
# Each holds its copyright file and changelog in /usr/share/doc/<package>/. The dependencies on
# the system's libraries are computed by dpkg-shlibdeps; libsrmutil<major> carries a symbols file
# (made from cmake/debian/symbols), a shlibs file and an ldconfig trigger. The library packages
# are Multi-Arch: same (those of two architectures install side by side: the libraries and
# everything of one architecture are in its multiarch folder, the headers and documents are the
# same bytes in both), the program's Multi-Arch: foreign (it serves a package of any
# architecture). The files are stripped as dh_strip strips them (cmake/SrmDebianStage.cmake),
# and two runs of cpack on builds of one commit give the same bytes: every time in the packages
# is the time of the sources (SRM_SOURCE_DATE_EPOCH), and cpack writes the archives' entries in
# order, owned by root.
set(SRM_PACKAGE_MAINTAINER "srmutil maintainers <srmutil@example.com>" CACHE STRING
    "The Maintainer field of the Debian packages: a name and an address")

set(SRM_DEB_LIBRARIES libsrmutil${PROJECT_VERSION_MAJOR})
set(SRM_DEB_DEVELOPMENT libsrmutil-dev)
set(SRM_DEB_PROGRAM srmutil)
set(SRM_DEB_VERSION ${PROJECT_VERSION})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME srmutil)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SRM_PACKAGE_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Every install rule names one of these; a rule without a component would be in no package.
set(SRM_DEB_COMPONENTS libraries development)
if(SRM_BUILD_TOOLS)
  list(APPEND SRM_DEB_COMPONENTS program)
endif()
set(CPACK_COMPONENTS_ALL ${SRM_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Stripped by cmake/SrmDebianStage.cmake, as dh_strip strips, once the files are staged.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SrmDebianStage.cmake)
set(CPACK_SRM_STRIP ${CMAKE_STRIP})
set(CPACK_SRM_LIBRARIES_COMPONENT libraries)
set(CPACK_SRM_LIBRARIES_COMPONENT_UPPER LIBRARIES)
set(CPACK_SRM_LIBRARIES_PACKAGE ${SRM_DEB_LIBRARIES})
set(CPACK_SRM_SYMBOLS_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/debian/symbols)
set(CPACK_SRM_SOURCE_DATE_EPOCH ${SRM_SOURCE_DATE_EPOCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries are in the build tree, not yet in any package; their dependency
# is written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
# 1.x keeps its interface, so a program built against this version runs with any later 1.x.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Checked by cmake/SrmCPackProject.cmake when cpack runs.
set(CPACK_SRM_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_SRM_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/SrmCPackProject.cmake)

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${SRM_DEB_LIBRARIES})
# CPack has no variable of its own for the Multi-Arch field: it is written on the line after
# the Section field.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION "libs\nMulti-Arch: same")
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "storage-resource-management utility library
The shared utility library of the storage-resource-management agents,
data-collection services and servers: error records, debug logging tagged by
job, text in UTF-8 and UTF-16, date-time values, distinguished names, host
facts and data-collection dump files, with libsrmhost, the host services it
runs on.")
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${SRM_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel\nMulti-Arch: same")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${SRM_DEB_LIBRARIES} (= ${SRM_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "storage-resource-management utility library (development files)
The C++17 headers of libsrmutil and of the host services it runs on, the links
to build against, a CMake package (find_package(srmutil) gives
srmutil::srmutil) and a pkg-config file (srmutil).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${SRM_DEB_PROGRAM})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "utils\nMulti-Arch: foreign")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "${SRM_DEB_LIBRARIES} (>= ${SRM_DEB_VERSION})")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "command-line program over the storage-resource-management library
srmutil runs a data-collection job's dump-file cycle against a host home and
lists, prunes and marks dump files; it shows this host's facts, the forms of a
date-time and the parts of a distinguished name, as tables or JSON.")

# The copyright file and the changelog of each package, installed only into the packages. The
# changelog is dated by the time of the sources (SOURCE_DATE_EPOCH, which string(TIMESTAMP)
# reads; cmake/SrmBuildFlags.cmake sets it).
string(TIMESTAMP SRM_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
  ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
srm_gzip(${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_target(srm_debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component IN LISTS SRM_DEB_COMPONENTS)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SRM_DEB_${upper}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
