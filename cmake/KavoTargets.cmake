# Helpers that keep the folder-per-library layout free of hand-kept file lists:
# every .cpp of a folder (not its subfolders' tests) belongs to its library.

function(kavo_warnings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# AUTOMOC reruns only when a file it has already seen changes, so a header
# added to a library (found by the glob) would get no moc output until then.
# When the target's file list changes, its moc step is made to run again.
function(kavo_moc_follows_file_list target files)
  string(REPLACE ";" "\n" listing "${files}")
  set(list_file ${CMAKE_BINARY_DIR}/CMakeFiles/${target}_files.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${listing}")
    file(WRITE ${list_file} "${listing}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# kavo_library(name folder PUBLIC deps...)
# A folder without sources yet becomes an interface library, so the libraries
# that depend on it still configure.
function(kavo_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "/app/main\\.cpp$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC})
    kavo_warnings(${name})
    kavo_moc_follows_file_list(${name} "${sources}")
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# Static libraries that call each other: each one links all the others, which
# CMake allows for static libraries and resolves by repeating them on the link line.
# The group is repeated once per member: a chain of calls through every member
# (an assistant's editor tools driving the Studio page, which builds its panels
# with the Live page's helpers) then always finds its symbol further on.
function(kavo_link_group)
  list(LENGTH ARGN members)
  foreach(a ${ARGN})
    get_target_property(type_a ${a} TYPE)
    if(NOT type_a STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    set_property(TARGET ${a} PROPERTY LINK_INTERFACE_MULTIPLICITY ${members})
    foreach(b ${ARGN})
      if(NOT a STREQUAL b)
        get_target_property(type_b ${b} TYPE)
        if(type_b STREQUAL "STATIC_LIBRARY")
          target_link_libraries(${a} PUBLIC ${b})
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
