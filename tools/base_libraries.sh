# The libraries a desktop's base system provides, which the portable folder
# takes from the system: the C library and its parts, the C++ runtime, the X
# server's client libraries (X11, xcb), OpenGL, fontconfig and freetype.
# Sourced by bundle_libraries.sh and check_portable.sh.
is_base_library() {
  case "$1" in
    linux-vdso.so.* | ld-linux*.so.* | libc.so.* | libm.so.* | libdl.so.* | libpthread.so.* | librt.so.* | \
      libresolv.so.* | libutil.so.* | libanl.so.* | libnsl.so.* | \
      libstdc++.so.* | libgcc_s.so.* | \
      libX11.so.* | libX11-xcb.so.* | libXau.so.* | libXdmcp.so.* | libXext.so.* | libXrender.so.* | \
      libxcb.so.* | libxcb-*.so.* | libxkbcommon.so.* | libxkbcommon-x11.so.* | \
      libGL.so.* | libGLX.so.* | libGLdispatch.so.* | libEGL.so.* | libOpenGL.so.* | \
      libfontconfig.so.* | libfreetype.so.*)
      return 0 ;;
  esac
  return 1
}
