# What the halv Debian package holds, where, and how it is made: `cpack -G
# DEB` in a build folder (scripts/package.sh configures a build without tests,
# builds it and runs cpack). `cmake --install <build> --prefix <root>` lays out
# the same tree below <root>.
#
#   /usr/lib/halv/           halv, the component libraries under their registry
#                            names and the .clsid files: halv finds its
#                            components beside itself, so the folder is whole
#   /lib/systemd/system/     halv.service, halv@.service
#   /etc/halv/halv.env       the settings (a configuration file dpkg keeps)
#   /etc/halv/odbcinst.ini   a link to the system's ODBC driver list
#   /usr/share/doc/halv/     copyright, changelog, examples (the nginx site,
#                            a data source file for pages)

install(DIRECTORY ${HALV_OUT_DIR}/ DESTINATION usr/lib/halv USE_SOURCE_PERMISSIONS)
# Without their debugging symbols, as Debian ships binaries; the symbols the
# components resolve against halv stay (strip keeps the dynamic table).
install(CODE [[
  file(GLOB halv_binaries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/usr/lib/halv/halv"
                          "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/usr/lib/halv/*.dylib")
  foreach(binary IN LISTS halv_binaries)
    if(NOT IS_SYMLINK "${binary}")
      execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
]])
install(FILES deploy/halv.service deploy/halv@.service DESTINATION lib/systemd/system)
# Readable by root and (once the package made the group) the service's group only.
install(FILES deploy/halv.env DESTINATION etc/halv PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
install(FILES deploy/nginx-halv.conf deploy/package/odbc.ini DESTINATION usr/share/doc/halv/examples)
install(FILES deploy/package/copyright DESTINATION usr/share/doc/halv)
# halv.env points unixODBC at /etc/halv (ODBCSYSINI) for the data sources;
# the drivers stay those registered for the whole system.
install(CODE [[
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/etc/halv")
  file(CREATE_LINK ../odbcinst.ini "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/etc/halv/odbcinst.ini" SYMBOLIC)
]])

# Debian wants a compressed changelog, made the same way every time.
set(halv_changelog ${CMAKE_BINARY_DIR}/package/changelog)
file(WRITE ${halv_changelog}
  "halv (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Built from the Halvern source tree.\n\n"
  " -- Halvern maintainers <maintainers@users.noreply.c-seed-9e4d95c9.example>  Mon, 15 Dec 2025 00:00:00 +0000\n")
execute_process(COMMAND gzip -n -9 -f -k ${halv_changelog})
install(FILES ${halv_changelog}.gz DESTINATION usr/share/doc/halv)

# dpkg keeps an edited /etc/halv/halv.env across upgrades.
file(WRITE ${CMAKE_BINARY_DIR}/package/conffiles "/etc/halv/halv.env\n")
file(COPY deploy/package/postinst deploy/package/postrm DESTINATION ${CMAKE_BINARY_DIR}/package
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Halvern maintainers <maintainers@users.noreply.c-seed-9e4d95c9.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION httpd)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web server for classic ASP pages")
# The lines below the summary, as one text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Halvern serves static files and runs .asp pages written in VBScript on its
own script engine, with a database library that reaches ODBC data sources
(PostgreSQL, SQLite). It runs as a systemd service behind nginx.")
# Shared libraries from the binaries themselves; adduser for the service
# user; PCRE2's 32-bit library, which the engine library links (named
# outright, so that it does not rest on which files dpkg-shlibdeps reads);
# the ODBC drivers a site needs are its own choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libpcre2-32-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql | libsqliteodbc, nginx")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/package/conffiles ${CMAKE_BINARY_DIR}/package/postinst ${CMAKE_BINARY_DIR}/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
