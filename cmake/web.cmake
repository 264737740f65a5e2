# The web flavour beside the native build: where emscripten and FreeType's source are at hand,
# FreeType and the library are built a second time, for the browser, and kritzelbau-web is made
# to link a pupil's program with them into one page. Laid out in the build tree as installed
# (web/prefix: bin/kritzelbau-web, share/kritzelbau/web/...), so the tests run the tool as a
# user would.
set(KRITZELBAU_WEB AUTO CACHE STRING "Build the web flavour and kritzelbau-web: AUTO, ON or OFF")
set(KRITZELBAU_FREETYPE_SOURCE "" CACHE PATH
  "FreeType's source tree to build for the web (scripts/deps.sh puts Debian's in /usr/local/src)")

set(KB_WEB OFF)
if(NOT KRITZELBAU_WEB STREQUAL "OFF" AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(KB_EMCMAKE emcmake)
  find_program(KB_EMXX em++)
  if(NOT KRITZELBAU_FREETYPE_SOURCE)
    file(GLOB kb_candidates /usr/local/src/freetype /usr/local/src/freetype-* /usr/src/freetype)
    foreach(c IN LISTS kb_candidates)
      if(EXISTS ${c}/include/freetype/freetype.h AND EXISTS ${c}/CMakeLists.txt)
        set(KRITZELBAU_FREETYPE_SOURCE ${c} CACHE PATH "" FORCE)
        break()
      endif()
    endforeach()
  endif()
  find_file(KB_WEB_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu
    /usr/share/fonts/dejavu /usr/share/fonts/TTF NO_DEFAULT_PATH)
  set(kb_missing "")
  if(NOT KB_EMCMAKE OR NOT KB_EMXX)
    list(APPEND kb_missing "emscripten (em++, emcmake)")
  endif()
  if(NOT KRITZELBAU_FREETYPE_SOURCE)
    list(APPEND kb_missing "FreeType's source (KRITZELBAU_FREETYPE_SOURCE)")
  endif()
  if(NOT KB_WEB_FONT)
    list(APPEND kb_missing "DejaVuSans.ttf (fonts-dejavu-core)")
  endif()
  if(kb_missing)
    if(KRITZELBAU_WEB STREQUAL "ON")
      message(FATAL_ERROR "The web flavour needs ${kb_missing}")
    endif()
    message(STATUS "No web flavour (kritzelbau-web): missing ${kb_missing}")
  else()
    set(KB_WEB ON)
  endif()
endif()

if(KB_WEB)
  include(ExternalProject)
  # Debian's emcc finds its JavaScript helpers (acorn) in Debian's module folders.
  set(kb_env ${CMAKE_COMMAND} -E env
    "NODE_PATH=$ENV{NODE_PATH}:/usr/share/nodejs:/usr/lib/nodejs")
  # The inner builds run under `cmake -E env`, out of reach of make's job server.
  cmake_host_system_information(RESULT kb_cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(kb_cores GREATER 4)
    set(kb_cores 4)
  endif()
  set(KB_WEB_DIR ${PROJECT_BINARY_DIR}/web)
  set(KB_WEB_PREFIX ${KB_WEB_DIR}/prefix)
  set(KB_WEB_SHARE ${KB_WEB_PREFIX}/share/kritzelbau/web)
  set(KB_WEB_TOOL ${KB_WEB_PREFIX}/bin/kritzelbau-web)
  ExternalProject_Add(kb_web_freetype
    SOURCE_DIR ${KRITZELBAU_FREETYPE_SOURCE}
    BINARY_DIR ${KB_WEB_DIR}/freetype
    INSTALL_DIR ${KB_WEB_DIR}/freetype-prefix
    CONFIGURE_COMMAND ${kb_env} ${KB_EMCMAKE} ${CMAKE_COMMAND} <SOURCE_DIR>
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DBUILD_SHARED_LIBS=OFF
      -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON
      -DFT_DISABLE_BROTLI=ON
    BUILD_COMMAND ${kb_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${kb_cores}
    INSTALL_COMMAND ${kb_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --target install)
  ExternalProject_Add(kb_web_library
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${KB_WEB_DIR}/library
    CONFIGURE_COMMAND ${kb_env} ${KB_EMCMAKE} ${CMAKE_COMMAND} <SOURCE_DIR>
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${KB_WEB_SHARE}
      -DKRITZELBAU_WEB_FREETYPE=${KB_WEB_DIR}/freetype-prefix -DKRITZELBAU_TESTS=OFF
      -DKRITZELBAU_BENCH=OFF
      # As bitcode: kritzelbau-web links a program with it in one optimisation, so the pen's
      # calls inline into the program's loop (bench/README.md, "In the browser").
      -DCMAKE_CXX_FLAGS=-flto
    BUILD_COMMAND ${kb_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${kb_cores}
    INSTALL_COMMAND ${kb_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --target install
    BUILD_ALWAYS ON # our own sources: the inner build knows what changed
    DEPENDS kb_web_freetype)

  # The tool finds the web flavour from its own place.
  file(RELATIVE_PATH KB_WEB_FROM_BIN /${CMAKE_INSTALL_BINDIR}
    /${CMAKE_INSTALL_DATAROOTDIR}/kritzelbau/web)
  configure_file(${PROJECT_SOURCE_DIR}/runner/kritzelbau-web.py ${KB_WEB_DIR}/kritzelbau-web
    @ONLY)
  set(kb_web_dir ${PROJECT_SOURCE_DIR}/toolkit/platform/web)
  set(kb_web_files ${kb_web_dir}/page.html ${kb_web_dir}/worker.js ${kb_web_dir}/door.js)
  add_custom_command(OUTPUT ${KB_WEB_TOOL} ${KB_WEB_SHARE}/page.html
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KB_WEB_PREFIX}/bin ${KB_WEB_SHARE}
    COMMAND ${CMAKE_COMMAND} -E copy ${kb_web_files} ${KB_WEB_FONT} ${KB_WEB_SHARE}
    COMMAND ${CMAKE_COMMAND} -E copy ${KB_WEB_DIR}/kritzelbau-web ${KB_WEB_TOOL}
    COMMAND chmod 755 ${KB_WEB_TOOL}
    DEPENDS ${kb_web_files} ${KB_WEB_DIR}/kritzelbau-web
    VERBATIM)
  add_custom_target(kb_web ALL DEPENDS ${KB_WEB_TOOL} ${KB_WEB_SHARE}/page.html)
  add_dependencies(kb_web kb_web_library)

  install(PROGRAMS ${KB_WEB_TOOL} DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${KB_WEB_SHARE}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kritzelbau/web)
endif()
