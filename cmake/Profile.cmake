# Turns a server profile (JSON) into one generated header, qlm/profile.h.
# Every value is judged by profile/rules.json first, so that a malformed profile fails the
# configure step with a clear message instead of producing a launcher that cannot talk to its
# server; a release build (QLM_RELEASE) also refuses the development profile's secrets.

include(ProfileRules)

# A member already judged by the rules.
function(_qlm_profile_get out json)
  string(JSON value GET "${json}" ${ARGN})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# "0xAB, 0xCD, ..." from a hexadecimal member.
function(_qlm_profile_hex_bytes out json)
  _qlm_profile_get(value "${json}" ${ARGN})
  string(LENGTH "${value}" n)
  math(EXPR last "${n} / 2 - 1")
  set(list "")
  foreach(i RANGE ${last})
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${value}" ${pos} 2 byte)
    string(APPEND list "0x${byte}, ")
  endforeach()
  string(REGEX REPLACE ", $" "" list "${list}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

# qlm_generate_profile(<profile.json> <output dir>) defines QLM_PROFILE_INCLUDE_DIR.
function(qlm_generate_profile profile outdir)
  if(NOT EXISTS "${profile}")
    message(FATAL_ERROR "profile: ${profile} not found")
  endif()
  file(READ "${profile}" json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${profile}" "${_qlm_rules_dir}/rules.json"
                                                                "${_qlm_rules_dir}/dev.json")

  qlm_profile_faults("${profile}" "${QLM_RELEASE}" faults)
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}\n(${profile}; 'qlm-profile check' explains the same faults)")
  endif()

  _qlm_profile_get(P_NAME "${json}" name)
  _qlm_profile_get(P_FNV "${json}" sessionCipher fnvInitialValue)
  _qlm_profile_get(P_SEND "${json}" sessionCipher sendDirection)
  _qlm_profile_get(P_RECV "${json}" sessionCipher receiveDirection)
  _qlm_profile_get(P_AUTH "${json}" authSecret)
  set(P_MASKS "")
  foreach(i RANGE 3)
    _qlm_profile_get(mask "${json}" hwidMasks ${i})
    string(APPEND P_MASKS "0x${mask}u, ")
  endforeach()
  string(REGEX REPLACE ", $" "" P_MASKS "${P_MASKS}")
  _qlm_profile_get(P_STORE_KEY "${json}" secureStore key)
  _qlm_profile_get(P_STORE_LABEL "${json}" secureStore label)
  _qlm_profile_get(P_SCRAMBLE "${json}" listScrambleKey)
  _qlm_profile_hex_bytes(P_PACK_A "${json}" premiumPack secretTableA)
  _qlm_profile_hex_bytes(P_PACK_B "${json}" premiumPack secretTableB)
  _qlm_profile_get(P_PACK_CIPHER "${json}" premiumPack cipherLabel)
  _qlm_profile_get(P_PACK_MAC "${json}" premiumPack macLabel)
  _qlm_profile_get(P_HOST "${json}" defaultServiceHost)
  _qlm_profile_get(P_DISCORD "${json}" discordApiHost)
  _qlm_profile_hex_bytes(P_SIGN_KEY "${json}" updateSigningPublicKey)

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
