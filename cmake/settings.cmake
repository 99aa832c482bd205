# Build-time settings. They are compiled in and never read at run time; a malformed
# value stops the configure step, so no build can carry one.

set(CORVEL_URL "https://corvel.example" CACHE STRING
    "Site origin: https scheme and host (optionally a port), no path, no trailing slash")
set(CORVEL_APP_ID "example.corvel.app.desktop" CACHE STRING
    "Application identifier: four dot-separated labels, the last one \"desktop\"")
set(CORVEL_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjA0NTFCMzkzNkRDMzNFNQpSV1RsTTl3Mk9SdEZzSHZBQ2kraGcrWk5Ba2kxbll1K2UyLzV3Y2FkVEFXZmlsWmRpZ2RNdk42dwo="
    CACHE STRING "Update public key: base64 of the two-line minisign public-key file (152 characters)")
set(CORVEL_DEV_CERT "" CACHE FILEPATH
    "Development only: a PEM certificate trusted for the site host by the web view and the update client")
set(CORVEL_FIRST_CHECK_DELAY "20" CACHE STRING
    "Seconds from start to the first background update check (tests may shorten it)")

function(corvel_fail what)
  message(FATAL_ERROR "Invalid build setting: ${what}")
endfunction()

# Site origin: https://host[:port], host of DNS labels (or localhost), nothing after it.
if(NOT CORVEL_URL MATCHES
   "^https://([a-z0-9]([a-z0-9-]*[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*(:[0-9]+)?$")
  corvel_fail("CORVEL_URL='${CORVEL_URL}' is not an https origin (lower-case scheme and host, no path, no trailing slash)")
endif()
string(REGEX REPLACE "^https://([^:/]+).*$" "\\1" CORVEL_SITE_HOST "${CORVEL_URL}")

if(NOT CORVEL_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9_-]*\\.[A-Za-z][A-Za-z0-9_-]*\\.[A-Za-z][A-Za-z0-9_-]*\\.desktop$")
  corvel_fail("CORVEL_APP_ID='${CORVEL_APP_ID}' is not four dot-separated labels ending in \"desktop\"")
endif()

# Public key: base64 of "untrusted comment: ...\n" + base64 of ("Ed" + 8-byte key id + 32-byte key) + "\n".
string(LENGTH "${CORVEL_UPDATE_PUBKEY}" pubkey_len)
if(NOT pubkey_len EQUAL 152 OR NOT CORVEL_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  corvel_fail("CORVEL_UPDATE_PUBKEY must be 152 characters of base64 (got ${pubkey_len})")
endif()
execute_process(
  COMMAND sh -c "printf '%s' \"$0\" | base64 -d" "${CORVEL_UPDATE_PUBKEY}"
  OUTPUT_VARIABLE pubkey_text RESULT_VARIABLE pubkey_rc ERROR_QUIET)
if(NOT pubkey_rc EQUAL 0 OR NOT pubkey_text MATCHES
   "^untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]+=*\n?$")
  corvel_fail("CORVEL_UPDATE_PUBKEY does not decode to a two-line minisign public key")
endif()
string(REGEX REPLACE "^[^\n]*\n(RW[A-Za-z0-9+/]+=*)\n?$" "\\1" pubkey_line "${pubkey_text}")
string(LENGTH "${pubkey_line}" pubkey_line_len)
if(NOT pubkey_line_len EQUAL 56)
  corvel_fail("CORVEL_UPDATE_PUBKEY's key line is not a 42-byte Ed25519 minisign key")
endif()

set(CORVEL_DEV_CERT_PEM "")
if(CORVEL_DEV_CERT)
  if(NOT EXISTS "${CORVEL_DEV_CERT}")
    corvel_fail("CORVEL_DEV_CERT='${CORVEL_DEV_CERT}' does not exist")
  endif()
  file(READ "${CORVEL_DEV_CERT}" CORVEL_DEV_CERT_PEM)
  if(NOT CORVEL_DEV_CERT_PEM MATCHES "-----BEGIN CERTIFICATE-----")
    corvel_fail("CORVEL_DEV_CERT='${CORVEL_DEV_CERT}' is not a PEM certificate")
  endif()
endif()

if(NOT CORVEL_FIRST_CHECK_DELAY MATCHES "^[0-9]+$")
  corvel_fail("CORVEL_FIRST_CHECK_DELAY must be a whole number of seconds")
endif()

# One value of the site origin feeds the site address, the update endpoint and the site grant.

set(generated ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/config/app.json ${generated}/app.json @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/config/acl.json ${generated}/acl.json @ONLY)
file(WRITE ${generated}/dev_cert.pem "${CORVEL_DEV_CERT_PEM}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.hpp.in
               ${generated}/corvel/build_settings.hpp @ONLY)
