// Generator of dstu4145_certificates.txt: DSTU 4145 certificates and message signatures in the
// engine's dstu4145le form, checked by Bouncy Castle in both directions. Run by hand; CI reads
// only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar -d /tmp Dstu4145Certificates.java
//   java -cp /usr/share/java/bcprov.jar:/tmp Dstu4145Certificates [ours.txt] > dstu4145_certificates.txt
//
// ours.txt comes from make_dstu4145_certificates.sh (certificates the engine made through the
// openssl tool), one "id hex-DER" per line.
//
// Records "bc-*": a self-signed certificate that Bouncy Castle made (key from
// DSTU4145KeyPairGenerator, hash GOST3411Digest with the key's S-box over the TBSCertificate,
// signature from DSTU4145Signer) and a signature of msg made the same way.
// Records "ours-*" (only with the argument): Bouncy Castle's verdict on each certificate
// (bc_verify = 1 or 0).
//
// The dstu4145le form: the public key is the DSTU 4145 compressed point, little-endian (the
// big-endian bytes reversed) in an OCTET STRING; parameters SEQUENCE { curve OID, S-box
// OCTET STRING OPTIONAL }; the signature is s then r, big-endian of the order's byte length,
// reversed as a whole and wrapped in an OCTET STRING. The hash goes to the signer as the
// digest's bytes (DSTU4145Signer reads them little-endian).
import java.io.BufferedReader;
import java.io.FileReader;
import java.math.BigInteger;
import java.security.SecureRandom;
import java.util.Date;

import org.bouncycastle.asn1.ASN1EncodableVector;
import org.bouncycastle.asn1.ASN1Integer;
import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ASN1OctetString;
import org.bouncycastle.asn1.ASN1Primitive;
import org.bouncycastle.asn1.ASN1Sequence;
import org.bouncycastle.asn1.DERBitString;
import org.bouncycastle.asn1.DEROctetString;
import org.bouncycastle.asn1.DERSequence;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.asn1.x509.Certificate;
import org.bouncycastle.asn1.x509.SubjectPublicKeyInfo;
import org.bouncycastle.asn1.x509.TBSCertificate;
import org.bouncycastle.asn1.x509.Time;
import org.bouncycastle.asn1.x509.V3TBSCertificateGenerator;
import org.bouncycastle.crypto.AsymmetricCipherKeyPair;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.generators.DSTU4145KeyPairGenerator;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECKeyGenerationParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECPoint;
import org.bouncycastle.util.Arrays;
import org.bouncycastle.util.encoders.Hex;

public class Dstu4145Certificates {
    static final ASN1ObjectIdentifier DSTU4145LE = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1");
    static final String CURVE_ARC = "1.2.804.2.1.1.1.1.3.1.1.2.";
    static final byte[] MSG = "message signed by Bouncy Castle".getBytes();

    // The 64-byte S-box as GOST3411Digest takes it: one nibble per byte, high nibble first.
    static byte[] expand(byte[] sbox) {
        byte[] out = new byte[128];
        for (int i = 0; i < 64; ++i) {
            out[2 * i] = (byte) ((sbox[i] >> 4) & 0xF);
            out[2 * i + 1] = (byte) (sbox[i] & 0xF);
        }
        return out;
    }

    static byte[] hash(byte[] sbox, byte[] data) {
        GOST3411Digest d = new GOST3411Digest(expand(sbox));
        d.update(data, 0, data.length);
        byte[] out = new byte[32];
        d.doFinal(out, 0);
        return out;
    }

    static byte[] fixed(BigInteger v, int len) {
        byte[] b = v.toByteArray();
        byte[] out = new byte[len];
        int n = Math.min(b.length, len);
        System.arraycopy(b, b.length - n, out, len - n, n);
        return out;
    }

    static int orderBytes(ECDomainParameters p) {
        return (p.getN().bitLength() + 7) / 8;
    }

    static byte[] sign(ECDomainParameters p, ECPrivateKeyParameters priv, SecureRandom rnd, byte[] sbox, byte[] data) {
        DSTU4145Signer signer = new DSTU4145Signer();
        signer.init(true, new ParametersWithRandom(priv, rnd));
        BigInteger[] rs = signer.generateSignature(hash(sbox, data));
        int l = orderBytes(p);
        byte[] v = Arrays.concatenate(fixed(rs[1], l), fixed(rs[0], l)); // s then r
        return Arrays.reverse(v);
    }

    static boolean verify(ECDomainParameters p, ECPoint q, byte[] sbox, byte[] data, byte[] sigLe) {
        byte[] v = Arrays.reverse(sigLe);
        int half = v.length / 2;
        BigInteger s = new BigInteger(1, Arrays.copyOfRange(v, 0, half));
        BigInteger r = new BigInteger(1, Arrays.copyOfRange(v, half, v.length));
        DSTU4145Signer signer = new DSTU4145Signer();
        signer.init(false, new ECPublicKeyParameters(q, p));
        return signer.verifySignature(hash(sbox, data), r, s);
    }

    static void record(String id, String[][] fields) {
        System.out.println("id = " + id);
        for (String[] f : fields)
            System.out.println(f[0] + " = " + f[1]);
        System.out.println();
    }

    static void bcRecord(int curve, byte[] sbox, SecureRandom rnd) throws Exception {
        String oid = CURVE_ARC + curve;
        ECDomainParameters p = DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier(oid));
        DSTU4145KeyPairGenerator gen = new DSTU4145KeyPairGenerator();
        gen.init(new ECKeyGenerationParameters(p, rnd));
        AsymmetricCipherKeyPair pair = gen.generateKeyPair();
        ECPrivateKeyParameters priv = (ECPrivateKeyParameters) pair.getPrivate();
        ECPoint q = ((ECPublicKeyParameters) pair.getPublic()).getQ();
        boolean ownSbox = !Arrays.areEqual(sbox, DSTU4145Params.getDefaultDKE());

        ASN1EncodableVector params = new ASN1EncodableVector();
        params.add(new ASN1ObjectIdentifier(oid));
        if (ownSbox)
            params.add(new DEROctetString(sbox));
        byte[] point = Arrays.reverse(DSTU4145PointEncoder.encodePoint(q));
        SubjectPublicKeyInfo spki = new SubjectPublicKeyInfo(
                new AlgorithmIdentifier(DSTU4145LE, new DERSequence(params)), new DEROctetString(point));

        X500Name name = new X500Name("CN=Bouncy Castle DSTU " + p.getCurve().getFieldSize() + (ownSbox ? " own S-box" : ""));
        V3TBSCertificateGenerator tbs = new V3TBSCertificateGenerator();
        tbs.setSerialNumber(new ASN1Integer(4145 + curve));
        tbs.setSignature(new AlgorithmIdentifier(DSTU4145LE));
        tbs.setIssuer(name);
        tbs.setSubject(name);
        tbs.setStartDate(new Time(new Date(1767225600000L)));  // 2026-01-01
        tbs.setEndDate(new Time(new Date(2082758400000L)));    // 2036-01-01
        tbs.setSubjectPublicKeyInfo(spki);
        TBSCertificate t = tbs.generateTBSCertificate();
        byte[] tbsDer = t.getEncoded("DER");
        byte[] certSig = new DEROctetString(sign(p, priv, rnd, sbox, tbsDer)).getEncoded("DER");
        ASN1EncodableVector cert = new ASN1EncodableVector();
        cert.add(t);
        cert.add(new AlgorithmIdentifier(DSTU4145LE));
        cert.add(new DERBitString(certSig));
        byte[] certDer = new DERSequence(cert).getEncoded("DER");
        byte[] msgSig = new DEROctetString(sign(p, priv, rnd, sbox, MSG)).getEncoded("DER");

        // The records must verify under Bouncy Castle itself.
        if (!checkCertificate(certDer) || !verify(p, q, sbox, MSG, ASN1OctetString.getInstance(msgSig).getOctets()))
            throw new IllegalStateException("own record does not verify");
        record("bc-m" + p.getCurve().getFieldSize() + (ownSbox ? "-sbox" : ""), new String[][] {
                {"cert", Hex.toHexString(certDer).toUpperCase()},
                {"msg", Hex.toHexString(MSG).toUpperCase()},
                {"sig", Hex.toHexString(msgSig).toUpperCase()}});
    }

    // Verifies a self-signed dstu4145le certificate with its own public key.
    static boolean checkCertificate(byte[] der) throws Exception {
        Certificate c = Certificate.getInstance(der);
        if (!c.getSignatureAlgorithm().getAlgorithm().equals(DSTU4145LE))
            return false;
        SubjectPublicKeyInfo spki = c.getSubjectPublicKeyInfo();
        if (!spki.getAlgorithm().getAlgorithm().equals(DSTU4145LE))
            return false;
        ASN1Sequence params = ASN1Sequence.getInstance(spki.getAlgorithm().getParameters());
        ECDomainParameters p = DSTU4145NamedCurves.getByOID(ASN1ObjectIdentifier.getInstance(params.getObjectAt(0)));
        byte[] sbox = params.size() > 1 ? ASN1OctetString.getInstance(params.getObjectAt(1)).getOctets()
                                        : DSTU4145Params.getDefaultDKE();
        byte[] point = ASN1OctetString.getInstance(ASN1Primitive.fromByteArray(spki.getPublicKeyData().getOctets())).getOctets();
        ECPoint q = DSTU4145PointEncoder.decodePoint(p.getCurve(), Arrays.reverse(point));
        byte[] sig = ASN1OctetString.getInstance(ASN1Primitive.fromByteArray(c.getSignature().getOctets())).getOctets();
        return verify(p, q, sbox, c.getTBSCertificate().getEncoded("DER"), sig);
    }

    public static void main(String[] args) throws Exception {
        // The expansion of the S-box must give the published GOST 34.311-95 hash of "abc".
        if (!Hex.toHexString(hash(DSTU4145Params.getDefaultDKE(), "abc".getBytes()))
                .equalsIgnoreCase("A34A53504D8BA070CB73A583146167A0A3C226D793440D9CEA24465FE02251F2"))
            throw new IllegalStateException("S-box expansion");
        System.out.println("# DSTU 4145 certificates and signatures in the dstu4145le form, checked by Bouncy Castle "
                + org.bouncycastle.jce.provider.BouncyCastleProvider.class.getPackage().getImplementationVersion()
                + " (DSTU4145Signer, GOST3411Digest, DSTU4145PointEncoder), made by tests/oracles/Dstu4145Certificates.java.");
        System.out.println("# cert: DER; msg: bytes signed; sig: the DER signature of msg; bc_verify: Bouncy Castle's verdict.");
        System.out.println();
        SecureRandom rnd = SecureRandom.getInstance("SHA1PRNG");
        rnd.setSeed(4145);
        byte[] own = Arrays.reverse(DSTU4145Params.getDefaultDKE()); // rows stay permutations
        bcRecord(0, DSTU4145Params.getDefaultDKE(), rnd);
        bcRecord(6, DSTU4145Params.getDefaultDKE(), rnd);
        bcRecord(9, DSTU4145Params.getDefaultDKE(), rnd);
        bcRecord(6, own, rnd);
        if (args.length > 0) {
            try (BufferedReader in = new BufferedReader(new FileReader(args[0]))) {
                for (String line; (line = in.readLine()) != null;) {
                    String[] f = line.trim().split("\\s+");
                    if (f.length != 2)
                        continue;
                    byte[] der = Hex.decode(f[1]);
                    record("ours-" + f[0], new String[][] {
                            {"cert", f[1].toUpperCase()},
                            {"bc_verify", checkCertificate(der) ? "1" : "0"}});
                }
            }
        }
    }
}
