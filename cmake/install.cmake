# Install rules: the plug-in in the add-on layout the host loads plug-ins from, with its docs and
# example scenes. The prefix is the add-on or workgroup folder:
#
#   cmake --install build-windows --prefix /path/to/workgroup
#
#   PREFIX/Application/Plugins/Quillo.dll   the plug-in (libQuillo.so in a Linux build)
#   PREFIX/Quillo/README.md, CHANGELOG.md
#   PREFIX/Quillo/docs/                     node and scene docs with their pictures
#   PREFIX/Quillo/examples/                 example scenes with their meshes
#
# The SDK is the host's own: neither the stand-in's library nor any import library is installed.
# Included from the top CMakeLists.txt once the Quillo target exists.

# Installing into /usr/local makes no add-on folder a host would read: without a prefix of the
# user's the layout goes into the build folder.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "${CMAKE_BINARY_DIR}/addon" CACHE PATH "Add-on folder to install into" FORCE)
endif()

# QUILLO_PREBUILT_DLL: a Quillo.dll built elsewhere (with Microsoft's compiler against the
# host's SDK, say) that the layout takes in place of this tree's target; scripts/package-windows
# --dll configures a tree with it and installs without building.
set(QUILLO_PREBUILT_DLL "" CACHE FILEPATH "Quillo.dll built elsewhere, installed in place of the Quillo target")
if(QUILLO_PREBUILT_DLL)
  install(FILES ${QUILLO_PREBUILT_DLL} DESTINATION Application/Plugins RENAME Quillo.dll)
else()
  install(TARGETS Quillo
    RUNTIME DESTINATION Application/Plugins
    LIBRARY DESTINATION Application/Plugins
    ARCHIVE DESTINATION lib COMPONENT Development EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION Quillo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION Quillo/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION Quillo/examples)

# For scripts/package-windows: the release version (the archive's name), and whether the SDK
# target is made from this tree's stand-in ("stand-in DIR" or "host DIR"), which it never ships.
file(WRITE ${CMAKE_BINARY_DIR}/quillo-version.txt "${Quillo_VERSION}\n")
get_target_property(quillo_sdk_source xsisdk SOURCE_DIR)
file(REAL_PATH "${quillo_sdk_source}" quillo_sdk_source)
file(REAL_PATH "${PROJECT_SOURCE_DIR}/sdk" quillo_stand_in)
if(quillo_sdk_source STREQUAL quillo_stand_in)
  file(WRITE ${CMAKE_BINARY_DIR}/quillo-sdk.txt "stand-in ${quillo_sdk_source}\n")
else()
  file(WRITE ${CMAKE_BINARY_DIR}/quillo-sdk.txt "host ${quillo_sdk_source}\n")
endif()

if(QUILLO_BUILD_TESTS AND TARGET quillo-host)
  add_test(NAME install.layout
    COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/install/install_test.py
      --build ${CMAKE_BINARY_DIR} --plugin-name $<TARGET_FILE_NAME:Quillo>
      --host $<TARGET_FILE:quillo-host> --version ${Quillo_VERSION})
endif()
