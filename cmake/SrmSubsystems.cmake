# The subsystems: one object library each, srm_<name>, built from its folder's sources and linked
# into one of the two shared libraries. A subsystem's sources see its own folder, its public
# headers (include/srm/...) and what the subsystems it names give: each folder is reached
# through an include root of its own in the build tree that links to that folder alone, so a
# header of a subsystem not named fails to build. A folder's internal/ is its own: the folder's
# root then links its headers one by one, and only its sources see internal/, through a second
# root (srm_link_objects gives it to a test or fuzz target of the subsystem's internals too).
#
#   srm_subsystem(<name> LIBRARY <srmhost|srmutil> [HEADER <srm/name.h>...] SOURCES <files...>
#                 [PUBLIC <names...>] [PRIVATE <names...>])
#
# PUBLIC names the subsystems whose headers the subsystem's own headers include: its dependents
# see them too. PRIVATE names those only its sources include.
#
# SRM_SUBSYSTEMS: their folders from the bottom up, as cmake/subsystems.txt lists them.
set(SRM_SUBSYSTEM_LIST ${PROJECT_SOURCE_DIR}/cmake/subsystems.txt)
file(STRINGS ${SRM_SUBSYSTEM_LIST} SRM_SUBSYSTEMS REGEX "^[^#]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SRM_SUBSYSTEM_LIST})
foreach(name IN LISTS SRM_SUBSYSTEMS)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${name}/CMakeLists.txt)
    message(FATAL_ERROR "cmake/subsystems.txt names ${name}, which has no ${name}/CMakeLists.txt")
  endif()
endforeach()

# srm_include_root(<var> <name> <paths...>): ${PROJECT_BINARY_DIR}/include-roots/<name>, holding a
# link to each path of the source tree. A path below include/ is linked without that prefix, as
# a program includes it.
function(srm_include_root var name)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  # Made anew, so that a link of an earlier layout (a folder linked whole) is never written
  # through; the removal does not follow links.
  file(REMOVE_RECURSE ${root})
  foreach(path IN LISTS ARGN)
    string(REGEX REPLACE "^include/" "" link ${path})
    get_filename_component(parent ${root}/${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${link} SYMBOLIC)
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

# The library's export macro, which every public header of libsrmutil includes.
srm_include_root(srm_export_root export include/srm/export.h)
add_library(srm_export INTERFACE)
target_include_directories(srm_export INTERFACE $<BUILD_INTERFACE:${srm_export_root}>)

function(srm_subsystem name)
  cmake_parse_arguments(ARG "" "LIBRARY" "HEADER;SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT name IN_LIST SRM_SUBSYSTEMS)
    message(FATAL_ERROR "the subsystem ${name} is not in cmake/subsystems.txt")
  endif()
  set(target srm_${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(paths ${folder})
  set(internal_root)
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    file(GLOB paths RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    srm_include_root(internal_root ${name}-internal ${folder}/internal)
  endif()
  foreach(header IN LISTS ARG_HEADER)
    list(APPEND paths include/${header})
  endforeach()
  srm_include_root(root ${name} ${paths})

  add_library(${target} OBJECT ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${root})
  if(internal_root)
    target_include_directories(${target} PRIVATE ${internal_root})
  endif()
  set_target_properties(${target} PROPERTIES SRM_INTERNAL_ROOT "${internal_root}")
  # Compiled as the shared library compiles its own sources: its DEFINE_SYMBOL as well.
  target_compile_definitions(${target} PRIVATE ${ARG_LIBRARY}_EXPORTS)
  if(ARG_LIBRARY STREQUAL "srmhost")
    target_compile_definitions(${target} PRIVATE SRMHOST_BUILDING)
  else()
    target_compile_definitions(${target} PRIVATE SRM_BUILDING)
    target_link_libraries(${target} PUBLIC srm_export)
  endif()
  # Every subsystem below, named or reached through those named, for srm_link_objects.
  set(below)
  foreach(scope PUBLIC PRIVATE)
    foreach(dependency IN LISTS ARG_${scope})
      target_link_libraries(${target} ${scope} srm_${dependency})
      get_target_property(deeper srm_${dependency} SRM_BELOW)
      list(APPEND below srm_${dependency} ${deeper})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES below)
  set_target_properties(${target} PROPERTIES SRM_BELOW "${below}")
  target_link_libraries(${ARG_LIBRARY} PRIVATE ${target})
endfunction()

# srm_link_objects(<target> <name>): links into target the objects of subsystem name and of every
# subsystem below it, for a test or fuzz target of the subsystem's internal functions. Such a
# target links neither shared library, so that each object (and each global) is in it once.
function(srm_link_objects target name)
  get_target_property(below srm_${name} SRM_BELOW)
  target_link_libraries(${target} PRIVATE srm_${name} ${below})
  get_target_property(internal_root srm_${name} SRM_INTERNAL_ROOT)
  if(internal_root)
    target_include_directories(${target} PRIVATE ${internal_root})
  endif()
endfunction()

# srm_use_headers(<target> <names...>): lets target include the internal headers of the named
# subsystems (and what their headers include) while it links a shared library for their code.
function(srm_use_headers target)
  foreach(name IN LISTS ARGN)
    target_include_directories(${target} PRIVATE
      $<TARGET_PROPERTY:srm_${name},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()
