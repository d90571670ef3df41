# Every dependency is a Debian package that scripts/install-deps.sh installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

# SQLCipher is linked statically so that no plain libsqlite3.so pulled in by
# another library (the web view) can stand in for it and silently drop the
# encryption. The open path still checks cipher_version at run time.
find_path(SQLCIPHER_INCLUDE_DIR sqlite3.h PATHS /usr/include/sqlcipher NO_DEFAULT_PATH REQUIRED)
find_library(SQLCIPHER_STATIC_LIB libsqlcipher.a REQUIRED)
add_library(dv_sqlcipher INTERFACE)
target_include_directories(dv_sqlcipher SYSTEM INTERFACE ${SQLCIPHER_INCLUDE_DIR})
target_compile_definitions(dv_sqlcipher INTERFACE SQLITE_HAS_CODEC)
target_link_libraries(dv_sqlcipher INTERFACE ${SQLCIPHER_STATIC_LIB} OpenSSL::Crypto ZLIB::ZLIB m Threads::Threads ${CMAKE_DL_LIBS})

if(DV_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(DV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
