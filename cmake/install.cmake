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

# Man pages and the changelog compressed as Debian ships them; the copyright beside.
set(yz_gz)
foreach(file man/yorozu.1 man/yzsendm.8 packaging/debian/changelog)
  get_filename_component(name ${file} NAME)
  set(out ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/${file} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/${file} VERBATIM)
  list(APPEND yz_gz ${out})
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${yz_gz})
install(FILES ${CMAKE_BINARY_DIR}/compressed/yorozu.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/compressed/yzsendm.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES README.md packaging/debian/copyright ${CMAKE_BINARY_DIR}/compressed/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/yorozu)

# The upload page, ready to serve (PREFIX/share/yorozu/upload), and the systemd units:
# the timer that sends held mail again (enabled by the package) and the page's
# gunicorn service (not enabled). The units name the installed folders.
install(FILES examples/upload/app.py examples/upload/gunicorn.conf.py examples/upload/nginx-site.conf
              examples/upload/yorozu-upload.service
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/yorozu/upload)
install(CODE "
  foreach(unit packaging/systemd/yzsendm-retry.service packaging/systemd/yzsendm-retry.timer
               examples/upload/yorozu-upload.service)
    file(READ \"${CMAKE_SOURCE_DIR}/\${unit}\" text)
    string(REPLACE /usr/lib/yorozu \"\${CMAKE_INSTALL_PREFIX}/${YZ_LIBDIR}\" text \"\${text}\")
    string(REPLACE /usr/share/yorozu \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/yorozu\" text \"\${text}\")
    get_filename_component(name \${unit} NAME)
    set(dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
    message(STATUS \"Installing: \${dest}/\${name}\")
    file(MAKE_DIRECTORY \"\${dest}\")
    file(WRITE \"\${dest}/\${name}\" \"\${text}\")
  endforeach()")

# The Debian package: bash scripts/package.sh -> build/yorozu_VERSION_amd64.deb. It
# depends on the [run] list of scripts/deps.txt (python3 as the version the module is
# built for) and on the libraries it links (dpkg-shlibdeps); it recommends what that
# list marks so.
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
set(yz_depends)
set(yz_recommends)
set(yz_list)
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/deps.txt yz_deps_lines)
foreach(line IN LISTS yz_deps_lines)
  string(STRIP "${line}" line)
  if(line MATCHES "^\\[(.+)\\]$")
    set(yz_list ${CMAKE_MATCH_1})
  elseif(yz_list STREQUAL "run" AND line MATCHES "^([a-z0-9.+-]+)( +recommends)?$")
    set(pkg ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2)
      list(APPEND yz_recommends ${pkg})
    elseif(pkg STREQUAL "python3")
      math(EXPR next "${Python3_VERSION_MINOR} + 1")
      list(APPEND yz_depends "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})"
                             "python3 (<< ${Python3_VERSION_MAJOR}.${next})")
    else()
      list(APPEND yz_depends ${pkg})
    endif()
  endif()
endforeach()
list(JOIN yz_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN yz_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yorozu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Yorozu maintainers <maintainers@yorozu.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Japanese text, form, mail, pattern and file tools for server scripts")
# (the summary above is the first line, this the extended description)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Automation objects (Yorozu, Yorozu.Socket, Yorozu.FTP) that server-side
scripts call to detect and convert Japanese text codes, take apart form
uploads, send and receive mail, match and replace with Perl-style patterns,
list files, run programs and talk TCP and FTP.
.
The package holds the component, the command-line host yorozu, the Python
module yorozu for Debian's Python, the spool program yzsendm with a timer
that sends held mail again, and an upload page ready to serve with gunicorn
behind nginx.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The maintainer scripts: the spool folder and the timer; no ldconfig (the libraries
# are private, found through RUNPATH).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
