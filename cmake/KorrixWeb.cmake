# The runtime for web pages, built with emscripten: the engine's modules
# with the browser backend files (*_web.cpp), linked into korrix.js and
# korrix.wasm, which korrixc export puts into a page. Nothing here needs
# SDL, FreeType, libpng or pugixml: the page gets blocks, never sources.
set(KORRIX_SYSTEM_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf CACHE FILEPATH
    "TrueType file of the system font")

include(cmake/KorrixModules.cmake)
korrix_check_module_order()
korrix_add_module_libraries()

# Debian's header-only stb stands in for FreeType and libpng; only its
# folder is added, the system's other headers are not the web's.
target_include_directories(korrix_render SYSTEM PRIVATE /usr/include/stb)
target_include_directories(korrix_app SYSTEM PRIVATE /usr/include/stb)

set(page_js ${CMAKE_SOURCE_DIR}/src/platform/page_web.js)
set(platform_js ${CMAKE_SOURCE_DIR}/src/platform/platform_web.js)
add_executable(korrix_web src/korrix_web_main.cpp)
foreach(module ${KORRIX_MODULES})
  target_link_libraries(korrix_web PRIVATE korrix_${module})
endforeach()
set_target_properties(korrix_web PROPERTIES OUTPUT_NAME korrix SUFFIX ".js"
  LINK_DEPENDS "${page_js};${platform_js};${KORRIX_SYSTEM_FONT}")
# The frame loop waits for the browser's animation frames inside the
# program (asyncify); only that one wait is asynchronous, so no indirect
# call needs the transformation and scripts run at full speed.
target_link_options(korrix_web PRIVATE
  -sASYNCIFY=1 -sASYNCIFY_IGNORE_INDIRECT=1 "-sASYNCIFY_IMPORTS=['korrix_web_next_frame']"
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432 -sTOTAL_STACK=4194304
  -sENVIRONMENT=web -sFORCE_FILESYSTEM=1 -lidbfs.js
  "-sEXPORTED_RUNTIME_METHODS=['FS']" -sMIN_WEBGL_VERSION=1 -sMAX_WEBGL_VERSION=2
  --js-library ${platform_js} --pre-js ${page_js}
  --embed-file ${KORRIX_SYSTEM_FONT}@/korrix/system-font.ttf)
# The single page holds the runtime gzipped (at under half the size); gzip
# -n leaves out the time, so the same build gives the same page.
add_custom_command(TARGET korrix_web POST_BUILD
  COMMAND gzip -9 -n -f -k $<TARGET_FILE_DIR:korrix_web>/korrix.wasm
  VERBATIM)

# The per-pixel script benchmark as WebAssembly for node (bench/web_figures.py
# compares it with the native build of the same program).
add_executable(pixel_script_timing bench/pixel_script_timing.cpp)
foreach(module ${KORRIX_MODULES})
  target_link_libraries(pixel_script_timing PRIVATE korrix_${module})
endforeach()
target_link_options(pixel_script_timing PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=33554432 -sWASM_ASYNC_COMPILATION=0 --js-library ${platform_js})
