# cmake -DOPENSSL=<openssl> -DCERTIFICATE=<pem> -DOUT=<header> -P signer-key.cmake: OUT defines
# QB_TEST_UPDATE_SIGNER_KEY, the SHA-256 (hex) of the certificate's SubjectPublicKeyInfo.
execute_process(
  COMMAND "${OPENSSL}" x509 -in "${CERTIFICATE}" -pubkey -noout
  COMMAND "${OPENSSL}" pkey -pubin -outform DER
  COMMAND "${OPENSSL}" dgst -sha256 -r
  OUTPUT_VARIABLE digest
  RESULT_VARIABLE result)
string(REGEX MATCH "^[0-9a-f]+" key "${digest}")
string(LENGTH "${key}" length)
if(NOT result EQUAL 0 OR NOT length EQUAL 64)
  message(FATAL_ERROR "Couldn't hash the key of ${CERTIFICATE}")
endif()
file(WRITE "${OUT}" "// Made by the build: the SHA-256 of the test signer's SubjectPublicKeyInfo.\n#pragma once\n#define QB_TEST_UPDATE_SIGNER_KEY \"${key}\"\n")
