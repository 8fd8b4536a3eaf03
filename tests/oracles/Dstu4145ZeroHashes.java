// Generator of dstu4145_zero_hashes.txt: DSTU 4145-2002 signatures that Bouncy Castle's
// DSTU4145Signer makes over hashes whose low m bits are zero while bits above m are not. The
// standard (and Bouncy Castle) cut the hash to m bits first and then take 1 for zero, so
// these are signatures over h = 1. Run by hand; CI reads only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar -d /tmp Dstu4145ZeroHashes.java
//   java -cp /usr/share/java/bcprov.jar:/tmp Dstu4145ZeroHashes > dstu4145_zero_hashes.txt
//
// Two records per curve: a hash of exactly ceil(m/8) bytes with only bits m .. 8*ceil(m/8)-1
// set, and a 64-byte hash with those bits and random bytes above. Keys d come from SHA-256
// of a label (mod n); Q = -d*G as Bouncy Castle derives it. hash is the byte string itself
// (Bouncy Castle reads it little-endian).
import java.math.BigInteger;
import java.security.MessageDigest;
import java.security.SecureRandom;

import org.bouncycastle.asn1.ASN1ObjectIdentifier;
import org.bouncycastle.asn1.ua.DSTU4145NamedCurves;
import org.bouncycastle.crypto.params.ECDomainParameters;
import org.bouncycastle.crypto.params.ECPrivateKeyParameters;
import org.bouncycastle.crypto.params.ECPublicKeyParameters;
import org.bouncycastle.crypto.params.ParametersWithRandom;
import org.bouncycastle.crypto.signers.DSTU4145Signer;
import org.bouncycastle.math.ec.ECPoint;
import org.bouncycastle.util.encoders.Hex;

public class Dstu4145ZeroHashes {
    static final int[] DEGREES = {163, 167, 173, 179, 191, 233, 257, 307, 367, 431};

    static String hex(BigInteger v, int bytes) {
        byte[] b = v.toByteArray();
        byte[] out = new byte[bytes];
        int n = Math.min(b.length, bytes);
        System.arraycopy(b, b.length - n, out, bytes - n, n);
        return Hex.toHexString(out).toUpperCase();
    }

    public static void main(String[] args) throws Exception {
        System.out.println("# DSTU 4145-2002 signatures by Bouncy Castle " + org.bouncycastle.jce.provider.BouncyCastleProvider.class
                .getPackage().getImplementationVersion() + " DSTU4145Signer over hashes zero in their low m bits, made by tests/oracles/Dstu4145ZeroHashes.java.");
        System.out.println("# d, qx, qy, r, s: big-endian numbers; hash: the byte string as given to the signer (read little-endian).");
        System.out.println();
        MessageDigest sha = MessageDigest.getInstance("SHA-256");
        SecureRandom rnd = SecureRandom.getInstance("SHA1PRNG");
        rnd.setSeed(41450);
        for (int c = 0; c < DEGREES.length; ++c) {
            int m = DEGREES[c];
            ECDomainParameters p = DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2." + c));
            BigInteger n = p.getN();
            int bytes = (m + 7) / 8;
            for (int i = 0; i < 2; ++i) {
                byte[] dd = sha.digest(("dstu4145-zero-hash-key-" + m + "-" + i).getBytes("US-ASCII"));
                BigInteger d = new BigInteger(1, dd).mod(n);
                byte[] hash = new byte[i == 0 ? bytes : 64];
                rnd.nextBytes(hash);
                for (int b = 0; b < bytes - 1; ++b)
                    hash[b] = 0;
                // Byte bytes-1 holds bits 8*(bytes-1) .. 8*bytes-1: keep only those at or above m.
                int low = m - 8 * (bytes - 1);
                hash[bytes - 1] = (byte) ((hash[bytes - 1] | (1 << low)) & ~((1 << low) - 1));
                ECPoint q = p.getG().multiply(d).negate().normalize();
                DSTU4145Signer signer = new DSTU4145Signer();
                signer.init(true, new ParametersWithRandom(new ECPrivateKeyParameters(d, p), rnd));
                BigInteger[] rs = signer.generateSignature(hash);
                signer.init(false, new ECPublicKeyParameters(q, p));
                if (!signer.verifySignature(hash, rs[0], rs[1]))
                    throw new IllegalStateException("own signature refused");
                byte[] one = new byte[bytes];
                one[0] = 1;
                if (!signer.verifySignature(one, rs[0], rs[1]))
                    throw new IllegalStateException("not a signature over h = 1");
                System.out.println("id = dstu4145-zero-hash-m" + m + "-" + i);
                System.out.println("m = " + m);
                System.out.println("d = " + hex(d, bytes));
                System.out.println("qx = " + hex(q.getAffineXCoord().toBigInteger(), bytes));
                System.out.println("qy = " + hex(q.getAffineYCoord().toBigInteger(), bytes));
                System.out.println("hash = " + Hex.toHexString(hash).toUpperCase());
                System.out.println("r = " + hex(rs[0], bytes));
                System.out.println("s = " + hex(rs[1], bytes));
                System.out.println();
            }
        }
    }
}
