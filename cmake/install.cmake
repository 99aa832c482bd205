# Installs the program, its desktop entry and icons in the standard places, and packages them
# as a .deb (cpack -G DEB in the build folder).
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/packaging/corvel.desktop.in
               ${CMAKE_BINARY_DIR}/generated/${CORVEL_APP_ID}.desktop @ONLY)

install(TARGETS corvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/${CORVEL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size_file 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png)
  string(REPLACE ":" ";" pair ${size_file})
  list(GET pair 0 size)
  list(GET pair 1 file)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${CORVEL_APP_ID}.png)
endforeach()

string(JSON corvel_package_name GET "${corvel_app_json}" packageName)
string(JSON corvel_description GET "${corvel_app_json}" description)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${corvel_package_name})
set(CPACK_PACKAGE_VERSION ${CORVEL_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${corvel_description}")
set(CPACK_PACKAGE_CONTACT "Corvel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
