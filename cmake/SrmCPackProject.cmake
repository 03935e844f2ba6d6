# Read by cpack for each generator. Debian packages install below /usr, with the libraries in
# the multiarch folder where the loader finds them; GNUInstallDirs chooses that folder only for a
# build configured with the /usr prefix.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_SRM_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "Debian packages are made from a build configured with -DCMAKE_INSTALL_PREFIX=/usr, which "
    "puts the libraries in /usr/lib/<multiarch>; this build is configured for "
    "${CPACK_SRM_INSTALL_PREFIX}.")
endif()
# Every time that cpack writes into the packages (the files', the archives' members') is the
# time of the sources, as SOURCE_DATE_EPOCH tells cpack.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SRM_SOURCE_DATE_EPOCH})
