# sg3_utils: the SCSI status and sense-code texts, built as the library `sgutils` from the
# Debian source package that scripts/setup.sh unpacks into QB_DEPS_DIR.
file(GLOB QB_SG3_DIR LIST_DIRECTORIES true "${QB_DEPS_DIR}/sg3-utils-*")
if(NOT QB_SG3_DIR)
  message(FATAL_ERROR "sg3_utils sources not found under ${QB_DEPS_DIR}: run scripts/setup.sh")
endif()
list(GET QB_SG3_DIR 0 QB_SG3_DIR)
add_library(sgutils STATIC "${QB_SG3_DIR}/lib/sg_lib.c" "${QB_SG3_DIR}/lib/sg_lib_data.c")
target_include_directories(sgutils SYSTEM PUBLIC "${QB_SG3_DIR}/include")
target_compile_options(sgutils PRIVATE -w)
