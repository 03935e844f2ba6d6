# srm_gzip(<file>): makes <file>.gz at build time, compressed as Debian compresses its man pages
# and changelogs (gzip -9n: the best compression, no name or time stamp in the header).
find_program(SRM_GZIP gzip REQUIRED)
function(srm_gzip file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${SRM_GZIP} -9nc ${file} > ${file}.gz
    DEPENDS ${file}
    VERBATIM)
endfunction()
