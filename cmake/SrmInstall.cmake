# Install rules: the two libraries, the public headers with the host interface headers that they
# include, a CMake package (find_package(srmutil) gives srmutil::srmutil) and a pkg-config file.
# Headers are taken by pattern, so one added to include/srm/ or host/ is installed as it is.
# Nothing below host/internal/ or os/ is installed: no public header reaches it.
# Every rule names its component, one per Debian package (cmake/SrmPackaging.cmake): libraries
# (the versioned shared libraries) and development (everything needed to build against them).
include(CMakePackageConfigHelpers)

set(SRM_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/srmutil)

install(TARGETS srmhost srmutil EXPORT srmutilTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries NAMELINK_COMPONENT development)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/srm
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development
  FILES_MATCHING PATTERN "*.h")
file(GLOB SRM_HOST_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*.h)
install(FILES ${SRM_HOST_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/host COMPONENT development)

install(EXPORT srmutilTargets NAMESPACE srmutil:: DESTINATION ${SRM_PACKAGE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/srmutilConfig.cmake.in
  ${PROJECT_BINARY_DIR}/srmutilConfig.cmake
  INSTALL_DESTINATION ${SRM_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/srmutilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/srmutilConfig.cmake
              ${PROJECT_BINARY_DIR}/srmutilConfigVersion.cmake
  DESTINATION ${SRM_PACKAGE_DIR} COMPONENT development)

# The pkg-config file names the prefix it is installed under, which cmake --install --prefix
# may choose after configuration, so it is written when installing. Both libraries are in Libs:
# the public headers call the host library's functions.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(SRM_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(SRM_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
string(STRIP "-lsrmutil -lsrmhost ${CMAKE_THREAD_LIBS_INIT}" SRM_PC_LIBS)
install(CODE "
  set(SRM_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(SRM_PC_LIBDIR [[${SRM_PC_LIBDIR}]])
  set(SRM_PC_INCLUDEDIR [[${SRM_PC_INCLUDEDIR}]])
  set(SRM_PC_LIBS [[${SRM_PC_LIBS}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  configure_file([[${PROJECT_SOURCE_DIR}/cmake/srmutil.pc.in]] [[${PROJECT_BINARY_DIR}/srmutil.pc]]
                 @ONLY)"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/srmutil.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
