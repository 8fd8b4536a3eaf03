#pragma once
// Where each secret goes, and the most bytes of UTF-8 it may take there: the window tells her
// these as she types, and the service holds each answer to them before it sends it.
#include <QtGlobal>

namespace secretbounds {

// A word of openvpn 2.6's management interface (a key file's password, a PIN, a login, the
// proxy's credentials): its options parser keeps a word of OPTION_PARM_SIZE (256) bytes whole
// (measured with 2.6.14) and refuses a longer one, quoting it.
inline constexpr qsizetype kOpenvpnWord = 256;
// A container's password that openvpn reads itself (root's own configuration, run as it stands,
// naming a pkcs12 file): openvpn copies it into 255 bytes with its end, so 254 are left; one of
// 255 or 256 opens nothing and is told as wrong (measured with 2.6.14 and the openssl tool's
// containers).
inline constexpr qsizetype kOpenvpnContainerPassword = 254;
// A dynamic challenge's response goes in that one word as "CRV1::<state>::<response>".
inline constexpr qsizetype kChallengeFraming = 8;
inline constexpr qsizetype challengeResponse(qsizetype stateBytes)
{
    return qMax<qsizetype>(0, kOpenvpnWord - kChallengeFraming - stateBytes);
}
// A static challenge's response goes in that word beside her password (from her file) as
// "SCRV1:<password in base64>:<response in base64>"; 0 when not one byte of it fits.
inline constexpr qsizetype staticChallengeResponse(qsizetype passwordBytes)
{
    const qsizetype left = kOpenvpnWord - 7 - 4 * ((passwordBytes + 2) / 3);
    return left < 4 ? 0 : left / 4 * 3;
}
// A container's password, which the service passes to her agent, never to openvpn, in one line
// of at most 64 KiB in which each byte may be escaped: far beyond any typed password, and below
// that line with room to spare. PKCS#12 itself sets no bound.
inline constexpr qsizetype kContainerPassword = 16384;
// The largest container her agent takes (4 MiB, as much as the service reads of one file); the
// service puts it into the checked text, which openvpn itself never reads.
inline constexpr qsizetype kContainerBytes = 4 * 1024 * 1024;

} // namespace secretbounds
