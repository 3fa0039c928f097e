# The engine's modules, one folder of src/ each, lowest layer first, with the
# modules each one builds on. A module may build only on modules listed
# before it, so the module graph cannot have a cycle; the "layers" test
# checks that every #include between the folders follows this table.
set(KORRIX_MODULES math core gpu platform script files bitmap mesh audio render game inspect app)
set(KORRIX_USES_math)
set(KORRIX_USES_core math)
set(KORRIX_USES_gpu)
set(KORRIX_USES_platform core gpu)
set(KORRIX_USES_script core)
set(KORRIX_USES_files core)
set(KORRIX_USES_bitmap core gpu script)
set(KORRIX_USES_mesh core gpu script)
set(KORRIX_USES_audio core platform)
set(KORRIX_USES_render core gpu platform script files bitmap mesh)
set(KORRIX_USES_game core gpu platform script render)
set(KORRIX_USES_inspect core gpu platform script audio render game)
set(KORRIX_USES_app core gpu platform script files bitmap mesh audio render game inspect)

# Fails the configuration when a module builds on one that is not below it.
function(korrix_check_module_order)
  set(below)
  foreach(module ${KORRIX_MODULES})
    foreach(used ${KORRIX_USES_${module}})
      if(NOT used IN_LIST below)
        message(FATAL_ERROR "module ${module} builds on ${used}, which is not below it in KORRIX_MODULES")
      endif()
    endforeach()
    list(APPEND below ${module})
  endforeach()
endfunction()

# A file named *_sdl.cpp or *_native.cpp belongs to the native build only,
# one named *_web.cpp to the browser build only; the rest are built in both.
function(korrix_backend_sources list_var)
  if(EMSCRIPTEN)
    list(FILTER ${list_var} EXCLUDE REGEX "_(sdl|native)\\.cpp$")
  else()
    list(FILTER ${list_var} EXCLUDE REGEX "_web\\.cpp$")
  endif()
  set(${list_var} ${${list_var}} PARENT_SCOPE)
endfunction()

# One static library per module, with this build's backend files, linked to
# the modules it builds on.
function(korrix_add_module_libraries)
  foreach(module ${KORRIX_MODULES})
    file(GLOB module_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${module}/*.cpp)
    korrix_backend_sources(module_sources)
    add_library(korrix_${module} STATIC ${module_sources})
    target_include_directories(korrix_${module} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    foreach(used ${KORRIX_USES_${module}})
      target_link_libraries(korrix_${module} PUBLIC korrix_${used})
    endforeach()
  endforeach()
endfunction()
