# The portable folder of the packaged program:
#   <prefix>/tamsadle, <prefix>/tamsadle-cli   the executables (built with TAMSADLE_EXE_MODE=ON)
#   <prefix>/bundle/                           the bundle directory: template databases
#   <prefix>/Assets/                           the published files
install(TARGETS tamsadle tamsadle-cli RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Assets/ DESTINATION Assets)
install(DIRECTORY DESTINATION bundle)
foreach(template bookkeeping_live_default.db bookkeeping_demo_default.db)
  install(FILES ${CMAKE_BINARY_DIR}/bundle/${template} DESTINATION bundle OPTIONAL)
endforeach()

set(CPACK_PACKAGE_NAME "Tamsadle")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_GENERATOR "TGZ")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME "Tamsadle-${PROJECT_VERSION}-portable")
include(CPack)
