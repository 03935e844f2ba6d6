# The compiler and linker flags of this tree's own targets (those of this directory and below; a
# project that adds the tree with add_subdirectory keeps its own flags for its targets).
#
# Warnings: -Wall -Wextra -Wformat=2, and with SRM_WARNINGS_AS_ERRORS (on in a build of this tree
# itself, off in a project that adds it) -Werror, so that a warning fails the build. -Wformat=2
# checks every printf-style call against its format attribute and flags a format that is not a
# literal, which would let outside text be read as a format. The headers of the system and of
# imported packages (CLI11, GoogleTest, Google Benchmark) are system headers, which warn nothing.
#
# Hardening (SRM_HARDENING, on by default): the flags that dpkg-buildflags gives Debian's packages
# with hardening=+all. The stack protector on functions with arrays or addresses taken,
# format-security as an error, -Wdate-time (a __DATE__ or __TIME__ would make the build depend on
# its day), _FORTIFY_SOURCE=2 where the build optimises (the checked forms of memcpy, snprintf
# and the others need the optimiser's sizes; a sanitizer build checks more, and leaves it out),
# and a read-only relocation table bound at start (-z relro -z now). Code is position-independent
# and programs are PIE (CMAKE_POSITION_INDEPENDENT_CODE and check_pie_supported).
#
# Reproducible: the objects name the source and build trees as ".", so that neither path is
# written into them (debugging information, __FILE__), and the build tree's run paths are relative
# to the binary ($ORIGIN), so that the same commit built in two folders gives the same bytes.
option(SRM_WARNINGS_AS_ERRORS "Fail the build on a compiler warning in the project's code"
       ${SRM_TOP_LEVEL})
option(SRM_HARDENING "Build with the hardening flags of Debian's packages" ON)

# The hardening flags come first: its -Wformat would otherwise undo the -Wformat=2 below.
if(SRM_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
  if(NOT SRM_SANITIZE)
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
include(CheckPIESupported)
check_pie_supported()

add_compile_options(-Wall -Wextra -Wformat=2)
if(SRM_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
# Two warnings of GCC that a sanitizer build gives of sound code, and that the plain build keeps
# or has no cause for: -Wmaybe-uninitialized, which the instrumented code makes give false
# positives (in the standard library's regex code, inlined into the tests), and -Wtsan, said of
# every atomic_thread_fence, which ThreadSanitizer does not model: it then sees less ordering
# than the program has, which can add reports but never hide one.
if(SRM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
  if(SRM_SANITIZE MATCHES "thread")
    add_compile_options(-Wno-tsan)
  endif()
endif()

# A build tree inside the source tree (build/) matches both maps: the build tree's, given last,
# is the one that GCC and Clang then apply, so that it comes out as "." wherever it lies.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

# SRM_SOURCE_DATE_EPOCH: the time of the sources, which everything that the build dates takes
# (the man page, the packages' changelog and the times of their files), so that it does not
# depend on the day of the build: SOURCE_DATE_EPOCH when the environment gives it, else the time
# of the checkout's commit (a build of this tree is configured again when another is checked
# out), else the modification time of NEWS.md. A build of this tree itself also sets it as
# SOURCE_DATE_EPOCH for the rest of its configuration, which string(TIMESTAMP) reads.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(srm_epoch $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE srm_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
      OUTPUT_VARIABLE srm_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(SRM_TOP_LEVEL AND EXISTS "${srm_git_dir}/logs/HEAD")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srm_git_dir}/logs/HEAD)
    endif()
  endif()
  if(NOT srm_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${PROJECT_SOURCE_DIR}/NEWS.md srm_epoch "%s" UTC)
  endif()
  if(SRM_TOP_LEVEL)
    set(ENV{SOURCE_DATE_EPOCH} ${srm_epoch})
  endif()
endif()
set(SRM_SOURCE_DATE_EPOCH ${srm_epoch} CACHE INTERNAL "The time of the sources (seconds since 1970)")
