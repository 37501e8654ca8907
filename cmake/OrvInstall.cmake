# What `cmake --install` puts under the prefix: the shared library, its
# header and the IPU boundary header <orv_ipu/ipu_lib.h>, a CMake package
# (OrvIpuRender::orv_ipu_render, with a version file) and a pkg-config file
# (orv-ipu-render). Both give a player the IPU library as well, since every
# player allocates its source frames with it: a build that links the IPU
# stand-in installs the stand-in beside the library, with its control
# header; a build against the vendor's library names that library, as given
# in ORV_IPU_LIBRARY, without installing it.
#
# The host library comes in the same package: its headers in orv_host/, the
# core (OrvIpuRender::orv_host_core, pkg-config orv-host-core) and, where
# libav was found, the libav side (OrvIpuRender::orv_host, orv-host). Both
# are static archives, so an installed player carries no run path for them;
# the libav side's libav is found again by the player's own build, for its
# target. The armhf toolchain file goes beside the package, for players
# cross-built against an installed tree.

include(CMakePackageConfigHelpers)

set(ORV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvIpuRender)
set(ORV_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS orv_ipu_render EXPORT OrvIpuRenderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS orv_ipu_interface EXPORT OrvIpuRenderTargets)
install(FILES ${PROJECT_SOURCE_DIR}/include/orv_ipu_render.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/ipu/include/orv_ipu/ipu_lib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orv_ipu)

install(TARGETS orv_host_core EXPORT OrvIpuRenderTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/orv_host
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The libav side in an export of its own: its libav target exists only once
# the package's configuration has found libav for the player's target.
set(ORV_HAVE_HOST_LIBAV OFF)
if(TARGET orv_host)
  set(ORV_HAVE_HOST_LIBAV ON)
  install(TARGETS orv_host EXPORT OrvIpuRenderHostTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT OrvIpuRenderHostTargets NAMESPACE OrvIpuRender::
    FILE OrvIpuRenderHostTargets.cmake DESTINATION ${ORV_PACKAGE_DIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/armhf-toolchain.cmake
  DESTINATION ${ORV_PACKAGE_DIR})

if(ORV_HAVE_STANDIN)
  install(TARGETS ipusim EXPORT OrvIpuRenderTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/ipusim/include/ipusim/control.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ipusim)
  # The installed library finds the stand-in beside it, at run time and when
  # a player's link resolves the library's own dependencies.
  set_target_properties(orv_ipu_render PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(EXPORT OrvIpuRenderTargets NAMESPACE OrvIpuRender::
  FILE OrvIpuRenderTargets.cmake DESTINATION ${ORV_PACKAGE_DIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/OrvIpuRenderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvIpuRenderConfig.cmake
  INSTALL_DESTINATION ${ORV_PACKAGE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/OrvIpuRenderConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/OrvIpuRenderConfig.cmake
  ${PROJECT_BINARY_DIR}/OrvIpuRenderConfigVersion.cmake
  DESTINATION ${ORV_PACKAGE_DIR})

# The .pc file finds the prefix from its own place, which needs the install
# folders relative to the prefix (GNUInstallDirs makes them so by default).
foreach(dir CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix")
  endif()
endforeach()
# From lib/pkgconfig (or lib/<multiarch>/pkgconfig) back up to the prefix.
file(RELATIVE_PATH ORV_PC_PREFIX /prefix/${ORV_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" ORV_PC_PREFIX "${ORV_PC_PREFIX}")
# The IPU library a player links beside the render library.
if(ORV_HAVE_STANDIN)
  set(ORV_PC_IPU_LIBS -lipusim)
else()
  set(ORV_PC_IPU_LIBS "${ORV_IPU_LIBRARY}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/orv-ipu-render.pc.in
  ${PROJECT_BINARY_DIR}/orv-ipu-render.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/orv-host-core.pc.in
  ${PROJECT_BINARY_DIR}/orv-host-core.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orv-ipu-render.pc
  ${PROJECT_BINARY_DIR}/orv-host-core.pc
  DESTINATION ${ORV_PKGCONFIG_DIR})
if(ORV_HAVE_HOST_LIBAV)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orv-host.pc.in
    ${PROJECT_BINARY_DIR}/orv-host.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/orv-host.pc
    DESTINATION ${ORV_PKGCONFIG_DIR})
endif()
