# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian packages, before they
# are packed, to do what Debian's own packaging tools do:
#   - strips each ELF file as dh_strip does: the symbols the loader does not need, and the
#     .comment and .note sections (the compiler's name and version, which lintian flags);
#   - makes the library package's symbols file with dpkg-gensymbols from the template
#     cmake/debian/symbols (which scripts/abi.sh renew writes): each exported symbol with the
#     version that first had it, so that a program depends on the oldest version that serves
#     it. A symbol of the template that the libraries no longer export fails the packaging.
# The variables CPACK_SRM_* come from cmake/SrmPackaging.cmake.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(SORT staged)
set(libraries)
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  get_filename_component(name "${file}" NAME)
  set(options --remove-section=.comment --remove-section=.note)
  if(name MATCHES "^lib.*\\.so(\\.[0-9]+)*$")
    list(APPEND options --strip-unneeded)
    if(file MATCHES "/${CPACK_SRM_LIBRARIES_COMPONENT}/")
      list(APPEND libraries "${file}")
    endif()
  endif()
  execute_process(COMMAND "${CPACK_SRM_STRIP}" ${options} "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_SRM_STRIP} could not strip ${file}")
  endif()
endforeach()

if(NOT libraries)
  message(FATAL_ERROR "no shared library is staged for ${CPACK_SRM_LIBRARIES_PACKAGE}")
endif()
set(symbols "${CPACK_TEMPORARY_DIRECTORY}/symbols")
set(arguments)
foreach(library IN LISTS libraries)
  list(APPEND arguments "-e${library}")
endforeach()
find_program(SRM_DPKG_GENSYMBOLS dpkg-gensymbols REQUIRED)
execute_process(
  COMMAND "${SRM_DPKG_GENSYMBOLS}" -q -c1 "-p${CPACK_SRM_LIBRARIES_PACKAGE}"
          "-v${CPACK_PACKAGE_VERSION}" "-I${CPACK_SRM_SYMBOLS_TEMPLATE}" "-O${symbols}" ${arguments}
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-gensymbols: the libraries no longer export symbols that "
                      "${CPACK_SRM_SYMBOLS_TEMPLATE} promises:\n${report}")
endif()
list(APPEND CPACK_DEBIAN_${CPACK_SRM_LIBRARIES_COMPONENT_UPPER}_PACKAGE_CONTROL_EXTRA "${symbols}")
