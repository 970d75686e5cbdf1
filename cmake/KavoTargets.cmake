# Helpers that keep the folder-per-library layout free of hand-kept file lists:
# every .cpp of a folder (not its subfolders' tests) belongs to its library.

function(kavo_warnings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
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
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

# Static libraries that call each other: each one links all the others, which
# CMake allows for static libraries and resolves by repeating them on the link line.
function(kavo_link_group)
  foreach(a ${ARGN})
    get_target_property(type_a ${a} TYPE)
    if(NOT type_a STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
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
