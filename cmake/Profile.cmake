# Turns a server profile (JSON) into one generated header, qlm/profile.h.
# Every value is checked here so that a malformed profile fails the configure step
# with a clear message instead of producing a launcher that cannot talk to its server.

function(_qlm_profile_get out json)
  string(JSON value ERROR_VARIABLE err GET "${json}" ${ARGN})
  if(err)
    string(REPLACE ";" "." where "${ARGN}")
    message(FATAL_ERROR "profile: missing or bad member '${where}' (${err})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_qlm_profile_text out json length)
  _qlm_profile_get(value "${json}" ${ARGN})
  string(REPLACE ";" "." where "${ARGN}")
  if(NOT value MATCHES "^[] !#-[^-~]*$")
    message(FATAL_ERROR "profile: '${where}' must be printable ASCII without quotes or backslashes")
  endif()
  string(LENGTH "${value}" n)
  if(length GREATER 0 AND NOT n EQUAL length)
    message(FATAL_ERROR "profile: '${where}' must be ${length} characters, not ${n}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_qlm_profile_hex_bytes out json bytes)
  _qlm_profile_get(value "${json}" ${ARGN})
  string(REPLACE ";" "." where "${ARGN}")
  math(EXPR digits "${bytes} * 2")
  string(LENGTH "${value}" n)
  if(NOT n EQUAL digits OR NOT value MATCHES "^[0-9a-fA-F]*$")
    message(FATAL_ERROR "profile: '${where}' must be ${digits} hexadecimal digits")
  endif()
  set(list "")
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last})
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${value}" ${pos} 2 byte)
    string(APPEND list "0x${byte}, ")
  endforeach()
  string(REGEX REPLACE ", $" "" list "${list}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

function(_qlm_profile_byte out json)
  _qlm_profile_get(value "${json}" ${ARGN})
  string(REPLACE ";" "." where "${ARGN}")
  if(NOT value MATCHES "^[0-9]+$" OR value GREATER 255)
    message(FATAL_ERROR "profile: '${where}' must be a number from 0 to 255")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# qlm_generate_profile(<profile.json> <output dir>) defines QLM_PROFILE_INCLUDE_DIR.
function(qlm_generate_profile profile outdir)
  if(NOT EXISTS "${profile}")
    message(FATAL_ERROR "profile: ${profile} not found")
  endif()
  file(READ "${profile}" json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${profile}")

  _qlm_profile_text(P_NAME "${json}" 0 name)
  _qlm_profile_hex_bytes(fnv_bytes "${json}" 8 sessionCipher fnvInitialValue)
  _qlm_profile_get(P_FNV "${json}" sessionCipher fnvInitialValue)
  _qlm_profile_byte(P_SEND "${json}" sessionCipher sendDirection)
  _qlm_profile_byte(P_RECV "${json}" sessionCipher receiveDirection)
  if(P_SEND EQUAL P_RECV)
    message(FATAL_ERROR "profile: the two session cipher directions must differ")
  endif()
  _qlm_profile_text(P_AUTH "${json}" 0 authSecret)
  set(P_MASKS "")
  foreach(i RANGE 3)
    _qlm_profile_hex_bytes(unused "${json}" 4 hwidMasks ${i})
    _qlm_profile_get(mask "${json}" hwidMasks ${i})
    string(APPEND P_MASKS "0x${mask}u, ")
  endforeach()
  string(REGEX REPLACE ", $" "" P_MASKS "${P_MASKS}")
  _qlm_profile_text(P_STORE_KEY "${json}" 42 secureStore key)
  _qlm_profile_text(P_STORE_LABEL "${json}" 6 secureStore label)
  if(NOT P_STORE_LABEL MATCHES "\\|$")
    message(FATAL_ERROR "profile: 'secureStore.label' must end with '|'")
  endif()
  _qlm_profile_text(P_SCRAMBLE "${json}" 8 listScrambleKey)
  _qlm_profile_hex_bytes(P_PACK_A "${json}" 32 premiumPack secretTableA)
  _qlm_profile_hex_bytes(P_PACK_B "${json}" 32 premiumPack secretTableB)
  _qlm_profile_byte(P_PACK_CIPHER "${json}" premiumPack cipherLabel)
  _qlm_profile_byte(P_PACK_MAC "${json}" premiumPack macLabel)
  if(P_PACK_CIPHER EQUAL P_PACK_MAC)
    message(FATAL_ERROR "profile: the premium pack's two label bytes must differ")
  endif()
  _qlm_profile_text(P_HOST "${json}" 0 defaultServiceHost)
  _qlm_profile_text(P_DISCORD "${json}" 0 discordApiHost)
  _qlm_profile_hex_bytes(P_SIGN_KEY "${json}" 65 updateSigningPublicKey)

  file(CONFIGURE OUTPUT "${outdir}/qlm/profile.h" CONTENT [=[
// Generated from the server profile "@P_NAME@" at configure time; do not edit.
#pragma once
#include <cstdint>

namespace qlm::profile {

inline constexpr char kName[] = "@P_NAME@";

// Session cipher, shared with the launcher service.
inline constexpr std::uint64_t kCipherFnvInitialValue = 0x@P_FNV@ull;
inline constexpr std::uint8_t kCipherSendDirection = @P_SEND@;
inline constexpr std::uint8_t kCipherReceiveDirection = @P_RECV@;

// Key of the authentication proof, shared with the launcher service.
inline constexpr char kAuthSecret[] = "@P_AUTH@";

// Masks of the machine identifier; never change them for a live server (bans are stored by hwid).
inline constexpr std::uint32_t kHwidMasks[4] = {@P_MASKS@};

// Secure store: key (42 characters) and label (6 characters, ending in '|').
inline constexpr char kStoreKey[] = "@P_STORE_KEY@";
inline constexpr char kStoreLabel[] = "@P_STORE_LABEL@";

// Scrambles the published archive lists.
inline constexpr char kListScrambleKey[] = "@P_SCRAMBLE@";

// The premium pack secret is the XOR of the two tables; neither alone is the secret.
inline constexpr std::uint8_t kPackSecretTableA[32] = {@P_PACK_A@};
inline constexpr std::uint8_t kPackSecretTableB[32] = {@P_PACK_B@};
inline constexpr std::uint8_t kPackCipherLabel = @P_PACK_CIPHER@;
inline constexpr std::uint8_t kPackMacLabel = @P_PACK_MAC@;

inline constexpr char kDefaultServiceHost[] = "@P_HOST@";
inline constexpr char kDiscordApiHost[] = "@P_DISCORD@";

// Uncompressed P-256 point that verifies what the operator's publishing tools sign.
inline constexpr std::uint8_t kUpdateSigningPublicKey[65] = {@P_SIGN_KEY@};

}  // namespace qlm::profile
]=] @ONLY)
  set(QLM_PROFILE_INCLUDE_DIR "${outdir}" PARENT_SCOPE)
endfunction()
