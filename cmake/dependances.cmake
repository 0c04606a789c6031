# Third-party libraries, all from Debian's packages. The Windows build links
# every one of them statically, so its executables import system DLLs only.
if(WIN32)
  set(prefixe /usr/x86_64-w64-mingw32)
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_library(kavri_gcrypt INTERFACE)
  target_link_libraries(kavri_gcrypt INTERFACE ${prefixe}/lib/libgcrypt.a ${prefixe}/lib/libgpg-error.a ws2_32)
  include(${CMAKE_CURRENT_LIST_DIR}/user32-differe.cmake)
  target_link_libraries(kavri_gcrypt INTERFACE kavri_user32_differe)
  add_library(kavri_zlib INTERFACE)
  target_link_libraries(kavri_zlib INTERFACE ${prefixe}/lib/libz.a)

  # RapidJSON is header only; the cross compiler must see its folder alone,
  # never the whole system include folder.
  set(rapidjson_dossier ${CMAKE_BINARY_DIR}/rapidjson-seul)
  file(MAKE_DIRECTORY ${rapidjson_dossier})
  file(CREATE_LINK /usr/include/rapidjson ${rapidjson_dossier}/rapidjson SYMBOLIC)
  add_library(kavri_rapidjson INTERFACE)
  target_include_directories(kavri_rapidjson SYSTEM INTERFACE ${rapidjson_dossier})

  # GoogleTest compiled from the sources that Debian installs.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(kavri_gtest INTERFACE)
  target_link_libraries(kavri_gtest INTERFACE gtest_main gmock)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  find_package(GTest REQUIRED)
  add_library(kavri_gcrypt INTERFACE)
  target_link_libraries(kavri_gcrypt INTERFACE PkgConfig::GCRYPT)
  add_library(kavri_zlib INTERFACE)
  target_link_libraries(kavri_zlib INTERFACE ZLIB::ZLIB)
  add_library(kavri_rapidjson INTERFACE)
  add_library(kavri_gtest INTERFACE)
  target_link_libraries(kavri_gtest INTERFACE GTest::gtest_main GTest::gmock Threads::Threads)
endif()
