# What an installed client is made of, and the Debian package that carries it.
#
# The install tree (prefix /usr for the package):
#   bin/lorvane
#   lib/<multiarch>/lorvane/      the plug-in library, webext/ the web-process extension
#   share/lorvane/assets/images/  the logo and the launch images
#   share/applications/           the desktop entry, named after the application id
#   share/metainfo/               the AppStream metadata
#   share/icons/hicolor/          the icon at every size and as SVG
#   share/doc/lorvane/            copyright and changelog
#   share/man/man1/               the manual page lorvane(1)
# The client finds its own files from its executable's folder, so the tree
# works wherever it is unpacked.
#
# `cpack --config <build>/CPackConfig.cmake` (scripts/package.sh) makes the .deb.

set(LORVANE_DEB_VERSION "${PROJECT_VERSION}-1")
execute_process(COMMAND date -R -u -d "${LORVANE_RELEASE_DATE}"
                OUTPUT_VARIABLE LORVANE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(_packaging "${CMAKE_BINARY_DIR}/packaging")
configure_file(packaging/${LORVANE_APP_ID}.desktop.in "${_packaging}/${LORVANE_APP_ID}.desktop" @ONLY)
configure_file(packaging/${LORVANE_APP_ID}.metainfo.xml.in "${_packaging}/${LORVANE_APP_ID}.metainfo.xml" @ONLY)
configure_file(packaging/debian/changelog.in "${_packaging}/changelog.Debian" @ONLY)
configure_file(packaging/lorvane.1.in "${_packaging}/lorvane.1" @ONLY)
# Debian wants the changelog and the manual page compressed, without a time
# stamp in the archive.
foreach(_compressed changelog.Debian lorvane.1)
  add_custom_command(
    OUTPUT "${_packaging}/${_compressed}.gz"
    COMMAND gzip -9 -n -c "${_packaging}/${_compressed}" > "${_packaging}/${_compressed}.gz"
    DEPENDS "${_packaging}/${_compressed}"
    VERBATIM)
endforeach()
add_custom_target(lorvane_package_files ALL DEPENDS "${_packaging}/changelog.Debian.gz" "${_packaging}/lorvane.1.gz")

install(DIRECTORY assets/images DESTINATION "${LORVANE_INSTALL_DATADIR}/assets")
install(FILES "${_packaging}/${LORVANE_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_packaging}/${LORVANE_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(DIRECTORY assets/icons/hicolor DESTINATION "${CMAKE_INSTALL_DATADIR}/icons")
install(FILES packaging/debian/copyright "${_packaging}/changelog.Debian.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/lorvane")
install(FILES "${_packaging}/lorvane.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# --- the Debian package ---------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "lorvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${LORVANE_APP_NAME}")
set(CPACK_PACKAGE_CONTACT "Lorvane <desktop@lorvane.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
# Only what the client installs; the build's other parts (tests, the sample
# service, benchmarks) have no install rules.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "web")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LORVANE_PUBLIC_SITE}/")
set(_summary "desktop client of the Lorvane mind-map and document service")
set(_description
  "Lorvane Desktop opens the Lorvane service in its own window and adds what\n"
  "a browser tab cannot: content already seen stays readable offline, exports\n"
  "are saved where the user chooses, sign-in with other accounts completes\n"
  "inside the client, and a tray menu brings the window back.")
if(LORVANE_PRESET STREQUAL "local")
  # The test build: every address is the sample service on the loopback.
  string(APPEND _summary " (local test build)")
  list(APPEND _description
    "\n.\nThis is the local test build: every address points at the bundled\n"
    "sample service on 127.0.0.1:47800. It is not for real users.")
endif()
string(CONCAT _description ${_description})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_summary}\n${_description}")
# The libraries linked, as dpkg-shlibdeps finds them, plus what is only
# loaded at run time: TLS for the engine's and libsoup's HTTPS, the GStreamer
# elements the microphone capture goes through (a source from PulseAudio or
# PipeWire, the base conversions), the MIME database the save dialog's
# detection reads, and bubblewrap for the page processes' sandbox.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${LORVANE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "glib-networking, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-pipewire, shared-mime-info, bubblewrap")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal-gtk")
include(CPack)
