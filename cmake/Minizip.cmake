# minizip: zlib's ZIP reader, built as the library `minizip` from the Debian zlib source package
# that scripts/setup.sh unpacks into QB_DEPS_DIR. Inflate comes from the library `z`: the
# cross compiler's zlib, or natively a target of that name.
file(GLOB QB_ZLIB_DIR LIST_DIRECTORIES true "${QB_DEPS_DIR}/zlib-*/contrib/minizip")
if(NOT QB_ZLIB_DIR)
  message(FATAL_ERROR "zlib sources (minizip) not found under ${QB_DEPS_DIR}: run scripts/setup.sh")
endif()
list(GET QB_ZLIB_DIR 0 QB_MINIZIP_DIR)
get_filename_component(QB_ZLIB_SOURCE_DIR "${QB_MINIZIP_DIR}/../.." ABSOLUTE)
add_library(minizip STATIC "${QB_MINIZIP_DIR}/unzip.c" "${QB_MINIZIP_DIR}/ioapi.c")
target_include_directories(minizip SYSTEM PUBLIC "${QB_MINIZIP_DIR}")
target_compile_definitions(minizip PRIVATE NOCRYPT NOUNCRYPT)
target_compile_options(minizip PRIVATE -w)
target_link_libraries(minizip PUBLIC z)
# On Windows an archive is opened by its wide path (iowin32's UTF-16 file functions).
if(WIN32)
  target_sources(minizip PRIVATE "${QB_MINIZIP_DIR}/iowin32.c")
endif()
