# What `cmake --install` puts where, and the Debian package CPack makes of it: the
# programs, the kanji code library with its public headers, a CMake package and a
# pkg-config file for those who link the library, the man pages and the desktop
# integration.
include(CMakePackageConfigHelpers)

set(torvane_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Torvane)
# A folder of its own, so that "encoding/kanjicode.h" cannot clash with another
# project's encoding/ under include/.
set(torvane_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/torvane)

install(TARGETS kanjicode torvane-get torvane-sample RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The file set holds only the public headers (their paths kept from the top of the tree),
# so the private block helpers stay out.
install(TARGETS torvane_encoding EXPORT TorvaneTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${torvane_include_dir})
install(EXPORT TorvaneTargets NAMESPACE Torvane:: DESTINATION ${torvane_cmake_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TorvaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
                              INSTALL_DESTINATION ${torvane_cmake_dir})
# Before 1.0 a minor release may change the library's interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake
        DESTINATION ${torvane_cmake_dir})

# The .pc file finds its prefix from where it lies, so a staged or relocated tree works
# as well as the final one.
set(torvane_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH torvane_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${torvane_pkgconfig_dir}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" torvane_pc_to_prefix "${torvane_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/torvane-kanjicode.pc.in
               ${PROJECT_BINARY_DIR}/torvane-kanjicode.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/torvane-kanjicode.pc DESTINATION ${torvane_pkgconfig_dir})

# Compressed, as Debian installs man pages; -n keeps the build time out of the files.
set(torvane_man_pages)
foreach(page kanjicode torvane-get torvane-sample)
    set(man_source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
    set(man_compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${man_compressed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${man_source}
                               ${man_compressed}
                       DEPENDS ${man_source} VERBATIM)
    list(APPEND torvane_man_pages ${man_compressed})
endforeach()
add_custom_target(torvane_man_pages ALL DEPENDS ${torvane_man_pages})
install(FILES ${torvane_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/torvane-sample.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/torvane-sample.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(torvane_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES packaging/kanjicode.bash DESTINATION ${torvane_completion_dir} RENAME kanjicode)
install(FILES packaging/torvane-get.bash DESTINATION ${torvane_completion_dir}
        RENAME torvane-get)

# The Debian package: everything above in one package, its library dependencies worked
# out by dpkg-shlibdeps from the programs themselves. The DEB generator installs under
# /usr whatever CMAKE_INSTALL_PREFIX was; configured for /usr, the library goes to the
# multiarch lib directory.
set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON) # the values below reach CPack as written here
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VENDOR "Torvane developers")
set(CPACK_PACKAGE_CONTACT "Torvane developers <torvane@torvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# dpkg shows the long description as it is, so its lines are kept short here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Torvane fetches one web page over HTTP/1.0 and shows it as Japanese text."
       "It guesses whether a page is in JIS (ISO-2022-JP), EUC-JP or Shift_JIS and"
       "converts it, half-width katakana included."
       ""
       "This package holds the Qt window torvane-sample, the command-line fetcher"
       "torvane-get, the kanji code converter kanjicode, and the static kanji code"
       "library with its headers, CMake package and pkg-config file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON) # the programs only: a static library keeps its symbols
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no library dependency brings: the window's Japanese captions need a CJK font and
# https a trust store; the page's emoji are drawn with the colour font where it is there.
# CPack puts these beside the libraries dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-noto-cjk, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-color-emoji)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# `make package_source`: the source tree without .git, build trees or fuzzer output.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/\\.git($|/)"
    "^${PROJECT_SOURCE_DIR}/build[^/]*($|/)" "^${PROJECT_SOURCE_DIR}/fuzz/(corpus|artifacts)($|/)")
include(CPack)
