# Installs the systemd units and their settings file for the prefix of this
# install: the units' @BINDIR@ and @SYSCONFDIR@ become the installed
# wrapper's directory and the settings' directory, which is /etc for the
# prefixes / and /usr, /etc/opt/NAME for /opt/NAME, PREFIX/etc otherwise
# (as GNUInstallDirs places them).
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/" OR prefix STREQUAL "/usr")
  set(SYSCONFDIR "/etc")
elseif(prefix MATCHES "^/opt/")
  set(SYSCONFDIR "/etc${prefix}")
else()
  set(SYSCONFDIR "${prefix}/etc")
endif()
if(IS_ABSOLUTE "${ZANDREL_BINDIR}")
  set(BINDIR "${ZANDREL_BINDIR}")
else()
  string(REGEX REPLACE "/$" "" BINDIR "${prefix}/${ZANDREL_BINDIR}")
endif()
set(unitdir "${ZANDREL_SYSTEMD_UNITDIR}")
if(unitdir STREQUAL "")
  string(REGEX REPLACE "/$" "" unitdir "${prefix}/lib/systemd/system")
endif()
foreach(unit zandrel.socket zandrel@.service)
  configure_file("${ZANDREL_SOURCE_DIR}/systemd/${unit}.in" "${ZANDREL_BINARY_DIR}/systemd/${unit}" @ONLY)
  file(INSTALL DESTINATION "${unitdir}" TYPE FILE FILES "${ZANDREL_BINARY_DIR}/systemd/${unit}")
endforeach()
file(INSTALL DESTINATION "${SYSCONFDIR}/default" TYPE FILE
     FILES "${ZANDREL_SOURCE_DIR}/systemd/zandrel.default" RENAME zandrel)
