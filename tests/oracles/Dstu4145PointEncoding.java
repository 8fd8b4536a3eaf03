// Generator of dstu4145_point_encoding.txt: points of the ten DSTU 4145-2002 recommended
// curves in Bouncy Castle's one-number compressed form (DSTU4145PointEncoder). Run by hand;
// CI reads only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar -d /tmp Dstu4145PointEncoding.java
//   java -cp /usr/share/java/bcprov.jar:/tmp Dstu4145PointEncoding > dstu4145_point_encoding.txt
//
// Points are k*G for fixed k (small values, then values from SHA-256 of a counter, reduced
// mod n); for each point its negative follows. Numbers are big-endian hex, as in the vector
// files; the encoding is the byte string Bouncy Castle writes (big-endian).
import java.math.BigInteger;
import java.security.MessageDigest;

import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.asn1.ua.DSTU4145PointEncoder;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.math.ec.ECPoint;
import org.bouncycastle.util.encoders.Hex;

public class Dstu4145PointEncoding {
    static final int[] DEGREES = {163, 167, 173, 179, 191, 233, 257, 307, 367, 431};

    static String hex(BigInteger v, int bytes) {
        byte[] b = v.toByteArray();
        byte[] out = new byte[bytes];
        int n = Math.min(b.length, bytes);
        System.arraycopy(b, b.length - n, out, bytes - n, n);
        return Hex.toHexString(out).toUpperCase();
    }

    public static void main(String[] args) throws Exception {
        System.out.println("# DSTU 4145-2002 one-number point compression (x with its lowest bit replaced by Tr(y/x)),");
        System.out.println("# made with Bouncy Castle " + org.bouncycastle.jce.provider.BouncyCastleProvider.class
                .getPackage().getImplementationVersion() + " DSTU4145PointEncoder by tests/oracles/Dstu4145PointEncoding.java.");
        System.out.println("# Numbers big-endian; k*G (and its negative) on the curve named by m; enc = encodePoint.");
        System.out.println();
        MessageDigest sha = MessageDigest.getInstance("SHA-256");
        for (int c = 0; c < DEGREES.length; ++c) {
            int m = DEGREES[c];
            ECDomainParameters p = DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2." + c));
            BigInteger n = p.getN();
            int bytes = (m + 7) / 8;
            for (int i = 0; i < 6; ++i) {
                BigInteger k;
                if (i < 3) {
                    k = BigInteger.valueOf(i + 1);
                } else {
                    byte[] d = sha.digest(("dstu4145-point-" + m + "-" + i).getBytes("US-ASCII"));
                    byte[] wide = new byte[2 * d.length];
                    System.arraycopy(d, 0, wide, 0, d.length);
                    System.arraycopy(sha.digest(d), 0, wide, d.length, d.length);
                    k = new BigInteger(1, wide).mod(n);
                }
                ECPoint q = p.getG().multiply(k).normalize();
                for (int neg = 0; neg < 2; ++neg) {
                    ECPoint r = neg == 0 ? q : q.negate().normalize();
                    byte[] enc = DSTU4145PointEncoder.encodePoint(r);
                    ECPoint back = DSTU4145PointEncoder.decodePoint(p.getCurve(), enc).normalize();
                    if (!back.equals(r))
                        throw new IllegalStateException("Bouncy Castle does not decode its own encoding");
                    System.out.println("id = dstu4145-enc-m" + m + "-" + i + (neg == 0 ? "" : "-neg"));
                    System.out.println("m = " + m);
                    System.out.println("x = " + hex(r.getAffineXCoord().toBigInteger(), bytes));
                    System.out.println("y = " + hex(r.getAffineYCoord().toBigInteger(), bytes));
                    System.out.println("enc = " + hex(new BigInteger(1, enc), bytes));
                    System.out.println();
                }
            }
        }
    }
}
