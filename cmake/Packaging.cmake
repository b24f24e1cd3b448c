# The portable folder of the packaged program:
#   <prefix>/tamsadle, <prefix>/tamsadle-cli   the executables (built with TAMSADLE_EXE_MODE=ON)
#   <prefix>/lib/libtamsadle_pdf.so             the tool's PDF renderer
#   <prefix>/bundle/                           the bundle directory: template databases
#   <prefix>/Assets/                           the published files
# tools/package.sh then adds lib/, plugins/ and qt.conf (tools/bundle_libraries.sh)
# and makes the archive, which unpacks to a folder named Tamsadle.
install(TARGETS tamsadle tamsadle-cli RUNTIME DESTINATION .)
install(TARGETS tamsadle_pdf LIBRARY DESTINATION lib)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/Assets/ DESTINATION Assets)
install(DIRECTORY DESTINATION bundle)
foreach(template bookkeeping_live_default.db bookkeeping_demo_default.db)
  install(FILES ${CMAKE_BINARY_DIR}/bundle/${template} DESTINATION bundle OPTIONAL)
endforeach()
