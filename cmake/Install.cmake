# Installing like a desktop program, and the Debian package.
#   PREFIX/lib/kestrup            the program folder: programs, App.xml, Languages, Skins, Plugins,
#                                 and the marker that sends what the programs write to the
#                                 user's folders (~/.config/kestrup)
#   PREFIX/bin/kestrup, kestrup-cli  links into the program folder
#   PREFIX/share/...              desktop entry, icons, AppStream data, man pages, copyright
set(KESTRUP_PROGRAM_DIR lib/kestrup)
set(KDESKTOP ${CMAKE_SOURCE_DIR}/resources/desktop)
set(KPACKAGE_OUT ${CMAKE_BINARY_DIR}/package)

set(KESTRUP_PROGRAMS)
foreach(program kestrup kestrup-cli Updater)
  if(TARGET ${program})
    list(APPEND KESTRUP_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${KESTRUP_PROGRAMS} RUNTIME DESTINATION ${KESTRUP_PROGRAM_DIR})
install(FILES ${KESTRUP_OUTPUT_DIR}/App.xml DESTINATION ${KESTRUP_PROGRAM_DIR})
foreach(folder Languages Skins)
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/${folder})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/${folder} DESTINATION ${KESTRUP_PROGRAM_DIR})
  endif()
endforeach()
# The example plug-in stays in the source tree; the installed "Plugins" folder starts empty.
install(DIRECTORY DESTINATION ${KESTRUP_PROGRAM_DIR}/Plugins)
file(WRITE ${KPACKAGE_OUT}/Installed "")
install(FILES ${KPACKAGE_OUT}/Installed DESTINATION ${KESTRUP_PROGRAM_DIR})

# Relative links, so the installed tree can move (DESTDIR, package roots).
foreach(program kestrup kestrup-cli)
  if(TARGET ${program})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(REMOVE \"\${link}\")
      file(CREATE_LINK \"../${KESTRUP_PROGRAM_DIR}/${program}\" \"\${link}\" SYMBOLIC)
      message(STATUS \"Installing: \${link}\")")
  endif()
endforeach()

if(TARGET kestrup)
  install(FILES ${KDESKTOP}/kestrup.desktop DESTINATION share/applications)
  install(FILES ${KDESKTOP}/kestrup.svg DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size 48 256)
    install(FILES ${KDESKTOP}/kestrup-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME kestrup.png)
  endforeach()
  configure_file(${KDESKTOP}/example.morvale.Kestrup.metainfo.xml ${KPACKAGE_OUT}/example.morvale.Kestrup.metainfo.xml @ONLY)
  install(FILES ${KPACKAGE_OUT}/example.morvale.Kestrup.metainfo.xml DESTINATION share/metainfo)
endif()

# Man pages, compressed as Debian wants them.
set(KMAN_PAGES)
foreach(page kestrup kestrup-cli)
  if(TARGET ${page})
    configure_file(${CMAKE_SOURCE_DIR}/resources/man/${page}.1 ${KPACKAGE_OUT}/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${KPACKAGE_OUT}/${page}.1.gz
      COMMAND gzip -9n -c ${KPACKAGE_OUT}/${page}.1 > ${KPACKAGE_OUT}/${page}.1.gz
      DEPENDS ${KPACKAGE_OUT}/${page}.1)
    list(APPEND KMAN_PAGES ${KPACKAGE_OUT}/${page}.1.gz)
  endif()
endforeach()
add_custom_target(kmanpages ALL DEPENDS ${KMAN_PAGES})
install(FILES ${KMAN_PAGES} DESTINATION share/man/man1)

# Debian's copyright and changelog files.
add_custom_command(OUTPUT ${KPACKAGE_OUT}/changelog.gz
  COMMAND gzip -9n -c ${KDESKTOP}/changelog > ${KPACKAGE_OUT}/changelog.gz
  DEPENDS ${KDESKTOP}/changelog)
add_custom_target(kchangelog ALL DEPENDS ${KPACKAGE_OUT}/changelog.gz)
install(FILES ${KDESKTOP}/copyright ${KPACKAGE_OUT}/changelog.gz ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/kestrup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrup)
set(CPACK_PACKAGE_VENDOR "Morvale")
set(CPACK_PACKAGE_CONTACT "Kestrup developers <support@morvale.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grab every image or file linked from a web page")
set(CPACK_PACKAGE_DESCRIPTION "Kestrup reads a web page, finds every link to a wanted file type (images
by default) and downloads the files several at a time, a large file over up to
ten connections, each saved whole under a unique name. It keeps tasks, reads
pages to a chosen depth and comes with a command-line grabber.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# HTTPS needs the system's certificate store; the icons are SVG (Qt's image plug-in, loaded at
# run time, so no library dependency shows it); xdg-utils opens folders, pages and mail.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Pages that build their pictures with scripts are rendered in it (setting RenderPages).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
