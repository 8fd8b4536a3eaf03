// Generator of dstu4145_jca_fixtures.txt: what Bouncy Castle's ordinary JCA/PKIX route makes on
// the ten DSTU 4145 curves, for the engine to read through the openssl tool. Run by hand; CI
// reads only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar -d /tmp Dstu4145JcaFixtures.java
//   java -cp /usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar:/tmp Dstu4145JcaFixtures > dstu4145_jca_fixtures.txt
//
// Per curve: a key from KeyPairGenerator "DSTU4145" (ECGenParameterSpec with the curve's
// identifier), a self-signed certificate from JcaX509v3CertificateBuilder for each of the
// signature algorithms GOST3411WITHDSTU4145 (big-endian) and GOST3411WITHDSTU4145LE, a CMS
// SignedData of msg (content included) from CMSSignedDataGenerator with the little-endian
// algorithm, and the private key's PKCS#8 encoding (PrivateKey.getEncoded()).
// Records: "id curve<N>-<what>" then "der <hex>"; msg is given once at the top.
import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.math.BigInteger;
import java.security.Signature;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Security;
import java.security.spec.ECGenParameterSpec;
import java.util.Date;

import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ua.DSTU4145Params;
import org.bouncycastle.asn1.ua.UAObjectIdentifiers;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.operator.DigestCalculator;
import org.bouncycastle.operator.DigestCalculatorProvider;
import org.bouncycastle.asn1.x500.X500Name;
import org.bouncycastle.asn1.x509.AlgorithmIdentifier;
import org.bouncycastle.cert.X509CertificateHolder;
import org.bouncycastle.cert.jcajce.JcaCertStore;
import org.bouncycastle.cert.jcajce.JcaX509v3CertificateBuilder;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedData;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.operator.ContentSigner;
import org.bouncycastle.util.encoders.Hex;

public class Dstu4145JcaFixtures {
    static final String CURVES = "1.2.804.2.1.1.1.1.3.1.1.2.";

    static X509CertificateHolder selfSigned(KeyPair kp, String alg, String cn, long serial) throws Exception {
        X500Name name = new X500Name("CN=" + cn);
        Date from = new Date(System.currentTimeMillis() - 86400000L);
        Date to = new Date(System.currentTimeMillis() + 20L * 365 * 86400000L);
        JcaX509v3CertificateBuilder b = new JcaX509v3CertificateBuilder(name, BigInteger.valueOf(serial), from, to, name, kp.getPublic());
        return b.build(signer(kp, alg));
    }

    // PKIX's algorithm finder has no DSTU names, so the signer is the provider's JCA Signature
    // under the identifier Bouncy Castle gives that algorithm (UAObjectIdentifiers).
    static ContentSigner signer(KeyPair kp, String alg) throws Exception {
        final Signature sig = Signature.getInstance(alg, "BC");
        sig.initSign(kp.getPrivate());
        final AlgorithmIdentifier id = new AlgorithmIdentifier(
            alg.endsWith("LE") ? UAObjectIdentifiers.dstu4145le : UAObjectIdentifiers.dstu4145be);
        final ByteArrayOutputStream buf = new ByteArrayOutputStream();
        return new ContentSigner() {
            public AlgorithmIdentifier getAlgorithmIdentifier() { return id; }
            public OutputStream getOutputStream() { return buf; }
            public byte[] getSignature() {
                try {
                    sig.update(buf.toByteArray());
                    buf.reset();
                    return sig.sign();
                } catch (Exception e) {
                    throw new RuntimeException(e);
                }
            }
        };
    }

    // GOST 34.311-95 under DSTU 4145's default S-box, the digest the DSTU signatures use; PKIX's
    // finders know it by no name, so the content digest is named and computed here.
    static final ASN1ObjectIdentifier GOST34311 = new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.2.1");

    static DigestCalculatorProvider gost34311Calculators() {
        return new DigestCalculatorProvider() {
            public DigestCalculator get(final AlgorithmIdentifier id) {
                byte[] dke = DSTU4145Params.getDefaultDKE();
                byte[] sbox = new byte[128];
                for (int i = 0; i < 64; ++i) {
                    sbox[2 * i] = (byte) ((dke[i] >> 4) & 0xF);
                    sbox[2 * i + 1] = (byte) (dke[i] & 0xF);
                }
                final GOST3411Digest d = new GOST3411Digest(sbox);
                final ByteArrayOutputStream buf = new ByteArrayOutputStream();
                return new DigestCalculator() {
                    public AlgorithmIdentifier getAlgorithmIdentifier() { return id; }
                    public OutputStream getOutputStream() { return buf; }
                    public byte[] getDigest() {
                        byte[] in = buf.toByteArray();
                        d.update(in, 0, in.length);
                        byte[] out = new byte[32];
                        d.doFinal(out, 0);
                        return out;
                    }
                };
            }
        };
    }

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        byte[] msg = "Signed by Bouncy Castle's JCA/PKIX route.\n".getBytes("US-ASCII");
        System.out.println("# Bouncy Castle " + Security.getProvider("BC").getVersionStr()
            + " (libbcprov-java, libbcpkix-java), Dstu4145JcaFixtures.java");
        System.out.println("msg " + Hex.toHexString(msg));
        for (int n = 0; n < 10; ++n) {
            KeyPairGenerator g = KeyPairGenerator.getInstance("DSTU4145", "BC");
            g.initialize(new ECGenParameterSpec(CURVES + n));
            KeyPair kp = g.generateKeyPair();
            String[][] algs = {{"be", "GOST3411WITHDSTU4145"}, {"le", "GOST3411WITHDSTU4145LE"}};
            X509CertificateHolder le = null;
            for (String[] a : algs) {
                X509CertificateHolder c = selfSigned(kp, a[1], "BC curve " + n + " " + a[0], 100 + n);
                if (a[0].equals("le"))
                    le = c;
                System.out.println("id curve" + n + "-cert-" + a[0]);
                System.out.println("der " + Hex.toHexString(c.getEncoded()));
            }
            CMSSignedDataGenerator gen = new CMSSignedDataGenerator();
            ContentSigner s = signer(kp, "GOST3411WITHDSTU4145LE");
            gen.addSignerInfoGenerator(new JcaSignerInfoGeneratorBuilder(gost34311Calculators())
                .setContentDigest(new AlgorithmIdentifier(GOST34311)).build(s, le));
            gen.addCertificate(le);
            CMSSignedData cms = gen.generate(new CMSProcessableByteArray(msg), true);
            System.out.println("id curve" + n + "-cms-le");
            System.out.println("der " + Hex.toHexString(cms.getEncoded()));
            System.out.println("id curve" + n + "-pkcs8");
            System.out.println("der " + Hex.toHexString(kp.getPrivate().getEncoded()));
        }
    }
}
