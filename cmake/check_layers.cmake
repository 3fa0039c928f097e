# Checks that every #include between the folders of src/ follows the module
# table of KorrixModules.cmake: a file of module M may include the headers
# of M itself and of the modules M builds on, directly or through others.
#
#   cmake -DSOURCE_DIR=<tree holding src/> -P cmake/check_layers.cmake
#
# Prints one line per include that breaks the table and fails if any does.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/KorrixModules.cmake)
korrix_check_module_order()

# Every module a module may reach: itself and its uses, transitively. The
# table lists lower modules first, so theirs are complete when needed.
foreach(module ${KORRIX_MODULES})
  set(reach_${module} ${module})
  foreach(used ${KORRIX_USES_${module}})
    list(APPEND reach_${module} ${reach_${used}})
  endforeach()
  list(REMOVE_DUPLICATES reach_${module})
endforeach()

set(broken 0)
foreach(module ${KORRIX_MODULES})
  file(GLOB files ${SOURCE_DIR}/src/${module}/*.h ${SOURCE_DIR}/src/${module}/*.cpp)
  foreach(path ${files})
    file(STRINGS ${path} lines REGEX "^#include \"[a-z_]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      if(target IN_LIST KORRIX_MODULES AND NOT target IN_LIST reach_${module})
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${path})
        message("${shown}: ${line}: module ${module} does not build on ${target}")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken GREATER 0)
  message(FATAL_ERROR "${broken} include(s) break the module layers")
endif()
