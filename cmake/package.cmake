# `./run package`: a Debian package of the program (CPack, DEB) installing under /usr in the
# layout of install.cmake, with the services of packaging/: trovano.service (serve),
# trovano-crawl.service and trovano-crawl.timer (the daily re-crawl), their settings in
# /etc/trovano/trovano.conf and the request log's rotation in /etc/logrotate.d/trovano.
# The services and settings are the component `service`, left out of a plain install.

if(NOT TARGET trovano)
  return()
endif()

set(trovano_packaging ${CMAKE_SOURCE_DIR}/packaging)
install(FILES ${trovano_packaging}/trovano.service ${trovano_packaging}/trovano-crawl.service
              ${trovano_packaging}/trovano-crawl.timer
        DESTINATION lib/systemd/system COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${trovano_packaging}/trovano.conf DESTINATION /etc/trovano
        COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${trovano_packaging}/logrotate DESTINATION /etc/logrotate.d RENAME trovano
        COMPONENT service EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/docs/host.md DESTINATION share/doc/trovano
        COMPONENT service EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trovano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trovano developers <trovano@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-text search for a web site in Chinese and English")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of the program's files and the services; the Python package is not in it.
set(CPACK_COMPONENTS_ALL Unspecified service)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${trovano_packaging}/debian/conffiles)
include(CPack)
