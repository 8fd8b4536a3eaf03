// Generator of mqv1_agreement.txt: ECKAS-MQV1 shared values (the IEEE 1363 MQV primitive
// with the cofactor, associate value x mod 2^h plus 2^h) computed by Bouncy Castle's
// ECMQVBasicAgreement. Run by hand; CI reads only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar -d /tmp Mqv1Agreement.java
//   java -cp /usr/share/java/bcprov.jar:/tmp Mqv1Agreement > mqv1_agreement.txt
//
// Private keys come from SHA-256 of a label, reduced mod n. Numbers are big-endian hex.
import java.math.BigInteger;
import java.security.MessageDigest;

import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.sec.SECNamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.x9.X9ECParameters;
import org.bouncycastle.crypto.agreement.ECMQVBasicAgreement;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.MQVPrivateParameters;
import org.bouncycastle.crypto.params.MQVPublicParameters;
import org.bouncycastle.math.ec.ECPoint;
import org.bouncycastle.util.encoders.Hex;

public class Mqv1Agreement {
    static MessageDigest sha;

    static String hex(BigInteger v, int bytes) {
        byte[] b = v.toByteArray();
        byte[] out = new byte[bytes];
        int n = Math.min(b.length, bytes);
        System.arraycopy(b, b.length - n, out, bytes - n, n);
        return Hex.toHexString(out).toUpperCase();
    }

    static BigInteger key(String label, BigInteger n) throws Exception {
        byte[] d = sha.digest(label.getBytes("US-ASCII"));
        byte[] wide = new byte[2 * d.length];
        System.arraycopy(d, 0, wide, 0, d.length);
        System.arraycopy(sha.digest(d), 0, wide, d.length, d.length);
        BigInteger k = new BigInteger(1, wide).mod(n);
        return k.signum() == 0 ? BigInteger.ONE : k;
    }

    static void emit(String name, int bits, ECDomainParameters p, int count) throws Exception {
        BigInteger n = p.getN();
        int bytes = (bits + 7) / 8;
        for (int i = 0; i < count; ++i) {
            String base = "mqv1-" + name + "-" + i;
            BigInteger d1 = key(base + "-static", n), d2 = key(base + "-ephemeral", n);
            BigInteger e1 = key(base + "-peer-static", n), e2 = key(base + "-peer-ephemeral", n);
            ECPoint q2 = p.getG().multiply(d2).normalize();
            ECPoint w = p.getG().multiply(e1).normalize();
            ECPoint v = p.getG().multiply(e2).normalize();
            ECMQVBasicAgreement ag = new ECMQVBasicAgreement();
            ag.init(new MQVPrivateParameters(new ECPrivateKeyParameters(d1, p), new ECPrivateKeyParameters(d2, p),
                    new ECPublicKeyParameters(q2, p)));
            BigInteger z = ag.calculateAgreement(new MQVPublicParameters(new ECPublicKeyParameters(w, p),
                    new ECPublicKeyParameters(v, p)));
            System.out.println("id = " + base);
            System.out.println("curve = " + name);
            System.out.println("d = " + hex(d1, bytes));
            System.out.println("u = " + hex(d2, bytes));
            System.out.println("wx = " + hex(w.getAffineXCoord().toBigInteger(), bytes));
            System.out.println("wy = " + hex(w.getAffineYCoord().toBigInteger(), bytes));
            System.out.println("vx = " + hex(v.getAffineXCoord().toBigInteger(), bytes));
            System.out.println("vy = " + hex(v.getAffineYCoord().toBigInteger(), bytes));
            System.out.println("z = " + hex(z, bytes));
            System.out.println();
        }
    }

    public static void main(String[] args) throws Exception {
        sha = MessageDigest.getInstance("SHA-256");
        System.out.println("# ECKAS-MQV1 shared x (cofactor on), made with Bouncy Castle " + org.bouncycastle.jce.provider.BouncyCastleProvider.class
                .getPackage().getImplementationVersion() + " ECMQVBasicAgreement by tests/oracles/Mqv1Agreement.java.");
        System.out.println("# d, u: own static and ephemeral private keys; w, v: the peer's static and ephemeral");
        System.out.println("# public points; z: x of h*s*(v + t'*w). Numbers big-endian.");
        System.out.println();
        X9ECParameters p256 = SECNamedCurves.getByName("secp256r1");
        emit("P-256", 256, new ECDomainParameters(p256.getCurve(), p256.getG(), p256.getN(), p256.getH()), 3);
        X9ECParameters b163 = SECNamedCurves.getByName("sect163r2");
        emit("B-163", 163, new ECDomainParameters(b163.getCurve(), b163.getG(), b163.getN(), b163.getH()), 3);
        emit("dstu4145-m173", 173, DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2.2")), 3);
        emit("dstu4145-m257", 257, DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2.6")), 2);
    }
}
