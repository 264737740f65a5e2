# Installed: the library and its headers, the drawing program, the grading runner, a CMake package
# (find_package(Kritzelbau), target Kritzelbau::kritzelbau) and kritzelbau.pc.
include(CMakePackageConfigHelpers)

set(KB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kritzelbau)
set_target_properties(kritzeldemo PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

install(TARGETS kritzelbau EXPORT KritzelbauTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The public headers: the library's classes and the few toolkit types they are declared with.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kritzelbau ${PROJECT_BINARY_DIR}/include/kritzelbau
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kritzeldemo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(runner kritzelbau-run kritzelbau-klasse)
  if(TARGET ${runner})
    install(TARGETS ${runner} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(MINGW)
  # For Microsoft's linker: the DLL's exports as a .def, and an import library in its format.
  install(FILES ${PROJECT_BINARY_DIR}/library/kritzelbau.def ${PROJECT_BINARY_DIR}/library/kritzelbau.lib
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(WIN32)
  # The Windows package hands out the examples too, ready to run beside the DLL, and the static
  # library, for a program that is one .exe without a DLL (built with KRITZELBAU_STATIC).
  install(TARGETS haus farben texte klicken RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES $<TARGET_FILE:kritzelbau_internal> DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RENAME libkritzelbau_static.a)
endif()
install(EXPORT KritzelbauTargets NAMESPACE Kritzelbau:: DESTINATION ${KB_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KritzelbauConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KritzelbauConfig.cmake INSTALL_DESTINATION ${KB_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KritzelbauConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KritzelbauConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KritzelbauConfigVersion.cmake DESTINATION ${KB_CMAKE_DIR})

# The prefix from the file's own place, so the install can be moved (and the library dir may be
# lib or lib/<multiarch>).
file(RELATIVE_PATH KB_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" KB_PC_TO_PREFIX "${KB_PC_TO_PREFIX}")
# Windows finds a DLL beside the program or on PATH; it has no run path. There a program links
# its compiler's run-times statically (-static), so that it starts with only the DLL beside it;
# under -static the linker takes no import library by -l, so it is named by its path.
if(WIN32)
  set(KB_PC_LIBS "\${libdir}/libkritzelbau.dll.a -static")
else()
  set(KB_PC_LIBS "-L\${libdir} -Wl,-rpath,\${libdir} -lkritzelbau")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kritzelbau.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kritzelbau.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kritzelbau.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The examples with their pictures, beside the handbook (docs/CMakeLists.txt).
file(GLOB KB_BEISPIELE ${PROJECT_SOURCE_DIR}/examples/*.cpp ${PROJECT_SOURCE_DIR}/examples/*.png)
install(FILES ${KB_BEISPIELE} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/kritzelbau/beispiele)
