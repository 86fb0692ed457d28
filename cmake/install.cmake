# Installation and the Debian package. The libraries live in PREFIX/lib/yorozu (found by
# each other through RUNPATH $ORIGIN), with the machine-wide registry beside them, so an
# installed host finds the installed component without any setting; the host is in
# PREFIX/bin, the spool program beside the component (where SendMailEx looks first)
# and, for administrators, in PREFIX/sbin.
include(GNUInstallDirs)
set(YZ_LIBDIR ${CMAKE_INSTALL_LIBDIR}/yorozu)
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  set(YZ_LIBDIR lib/yorozu)  # Debian's multiarch lib/x86_64-linux-gnu is for public libraries
endif()

set(YZ_INSTALLED_LIBRARIES yorozu yzplatform yzregexp yzsmtp yzcount yzinetx)
set_target_properties(${YZ_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "\$ORIGIN")
set_target_properties(yorozu_host PROPERTIES INSTALL_RPATH "\$ORIGIN/../${YZ_LIBDIR}")
install(TARGETS ${YZ_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${YZ_LIBDIR})
install(TARGETS yorozu_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET yzsendm)
  set_target_properties(yzsendm PROPERTIES INSTALL_RPATH "\$ORIGIN")
  install(TARGETS yzsendm RUNTIME DESTINATION ${YZ_LIBDIR})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
    file(CREATE_LINK ../${YZ_LIBDIR}/yzsendm
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/yzsendm\" SYMBOLIC)")
endif()

# The machine-wide registry, made from the component's own registration. It is written
# beside the built libraries too (out/registry), where the platform library looks for its
# machine-wide registry: a host or a Python run inside the build tree finds the tree's own
# component after the user's registry, with no setting.
add_custom_command(
  OUTPUT ${YZ_OUT}/registry
  COMMAND ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:yorozu_host> -DLIBRARY=$<TARGET_FILE:yorozu>
          -DOUT=${YZ_OUT}/registry -P ${CMAKE_SOURCE_DIR}/cmake/system-registry.cmake
  DEPENDS yorozu yorozu_host ${CMAKE_SOURCE_DIR}/cmake/system-registry.cmake
  COMMENT "Machine-wide registry")
add_custom_target(system_registry ALL DEPENDS ${YZ_OUT}/registry)
install(FILES ${YZ_OUT}/registry DESTINATION ${YZ_LIBDIR})

install(FILES man/yorozu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/yzsendm.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/yorozu)

# The Debian package: bash scripts/package.sh -> build/yorozu_VERSION_amd64.deb. Its
# dependencies are those of the libraries it links, found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yorozu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Yorozu maintainers <yorozu@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese text, form, mail, pattern and file tools for server scripts")
set(CPACK_PACKAGE_DESCRIPTION "Automation objects (Yorozu, Yorozu.Socket, Yorozu.FTP) that server-side scripts call to detect and convert Japanese text codes, take apart form uploads, send and receive mail, match and replace with Perl-style patterns, list files, run programs and talk TCP and FTP; with the command-line host yorozu and the spool program yzsendm.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The Python module is for Debian's python3; the component works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3 (>= 3.11)")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
