#pragma once
// A revocation list openvpn and the service take as one (its dates, issuer and signature are
// never looked at before a handshake), for tests whose lists only need to be read whole. Made
// once with a throwaway key: openssl ca -gencrl -crldays 36500, its CA "/CN=Test CA" (P-256).

namespace testcrl {

inline constexpr char kPem[] = "-----BEGIN X509 CRL-----\n"
                               "MIGYMEAwCgYIKoZIzj0EAwIwEjEQMA4GA1UEAwwHVGVzdCBDQRcNMjYxMjMxMDAz\n"
                               "MDE3WhgPMjEyNjEyMDcwMDMwMTdaMAoGCCqGSM49BAMCA0gAMEUCIFNz2Z6DhPSk\n"
                               "NXccuP3wH8n/6yG3apmIQrRyiCHCkbuIAiEA9krHPChODNqau1P+xvhe09bbJQVM\n"
                               "mLukouQ2pM3Lrjk=\n"
                               "-----END X509 CRL-----\n";

} // namespace testcrl
