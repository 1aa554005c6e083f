# What a desktop installation needs beside the programs, and the Debian package (cpack -G DEB).
set(QUILLORY_APP_ID org.quillory.Quillory)
set(QUILLORY_DATA ${PROJECT_SOURCE_DIR}/data)
set(QUILLORY_PACKAGING ${PROJECT_BINARY_DIR}/packaging)
set(QUILLORY_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/quillory)
set(QUILLORY_MAINTAINER "Quillory developers <maintainers@quillory.example>")

# The release date of this version, fixed so that rebuilding gives the same files.
set(QUILLORY_RELEASE_DATE 2026-12-15)
set(QUILLORY_CHANGELOG_DATE "Tue, 15 Dec 2026 12:00:00 +0000")

if(TARGET larkspur)
  install(FILES ${QUILLORY_DATA}/${QUILLORY_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${QUILLORY_DATA}/${QUILLORY_APP_ID}.metainfo.xml.in
                 ${QUILLORY_PACKAGING}/${QUILLORY_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${QUILLORY_PACKAGING}/${QUILLORY_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${QUILLORY_DATA}/icons/app_${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${QUILLORY_APP_ID}.png)
  endforeach()
endif()

install(FILES ${QUILLORY_DATA}/deployment.ini.example DESTINATION ${QUILLORY_DOCDIR}/examples)
install(FILES ${QUILLORY_DATA}/copyright DESTINATION ${QUILLORY_DOCDIR})

# Debian keeps the changelog and manual pages compressed, without time stamps.
configure_file(${QUILLORY_DATA}/changelog.in ${QUILLORY_PACKAGING}/changelog @ONLY)
set(compressed ${QUILLORY_PACKAGING}/changelog.gz)
set(pages)
foreach(program larkspur ttwitter quillory-sandbox)
  if(TARGET ${program})
    list(APPEND pages ${QUILLORY_PACKAGING}/${program}.1.gz)
    list(APPEND compressed ${QUILLORY_PACKAGING}/${program}.1.gz)
  endif()
endforeach()
foreach(out ${compressed})
  get_filename_component(name ${out} NAME_WLE)
  if(name STREQUAL "changelog")
    set(in ${QUILLORY_PACKAGING}/changelog)
  else()
    set(in ${QUILLORY_DATA}/man/${name})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${in} ${out}
    DEPENDS ${in}
    VERBATIM)
endforeach()
add_custom_target(quillory_package_docs ALL DEPENDS ${compressed})
install(FILES ${QUILLORY_PACKAGING}/changelog.gz DESTINATION ${QUILLORY_DOCDIR})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillory developers")
set(CPACK_PACKAGE_CONTACT ${QUILLORY_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray notifier and client for a microblogging service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLORY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillory sits in the tray, polls the signed-in account's timeline and shows
each new post as a card in a popup above the tray, with buttons to favorite,
retweet, reply, copy, open the author's page and unfollow. A small window
posts new tweets; several accounts can be kept.
.
The package holds the tray program larkspur, the command-line client
ttwitter and quillory-sandbox, a local stand-in for the service for trying
the programs without an account. The service's consumer key and host come
from a deployment file; see /usr/share/doc/quillory/examples.")
# The libraries come from the binaries; the window system plugin is loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
