// Generator of dstu4145_signatures.txt: DSTU 4145-2002 signatures checked by Bouncy Castle's
// DSTU4145Signer, in both directions. Run by hand; CI reads only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar -d /tmp Dstu4145Signatures.java
//   java -cp /usr/share/java/bcprov.jar:/tmp Dstu4145Signatures [ours.txt] > dstu4145_signatures.txt
//
// ours.txt comes from the test program (see README.md: ORVANE_DSTU4145_ORACLE_INPUT).
//
// Records "bc-*": keys d from SHA-256 of a label (mod n), public key Q = -d*G as Bouncy Castle
// derives it, and a signature that Bouncy Castle made with a seeded generator.
// Records "ours-*" (only with the argument): each line of ours.txt is "m d e hash r s" in
// big-endian hex, a signature made by our signer with the nonce e; Bouncy Castle verifies it
// and the record keeps its verdict (bc_verify = 1 or 0).
// Bouncy Castle reads the hash bytes as a little-endian number (it reverses them); hash is
// therefore written here as the byte string itself, in order, not as a number.
import java.io.BufferedReader;
import java.io.FileReader;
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

public class Dstu4145Signatures {
    static final int[] DEGREES = {163, 167, 173, 179, 191, 233, 257, 307, 367, 431};

    static String hex(BigInteger v, int bytes) {
        byte[] b = v.toByteArray();
        byte[] out = new byte[bytes];
        int n = Math.min(b.length, bytes);
        System.arraycopy(b, b.length - n, out, bytes - n, n);
        return Hex.toHexString(out).toUpperCase();
    }

    static ECDomainParameters curve(int m) {
        for (int c = 0; c < DEGREES.length; ++c)
            if (DEGREES[c] == m)
                return DSTU4145NamedCurves.getByOID(new ASN1ObjectIdentifier("1.2.804.2.1.1.1.1.3.1.1.2." + c));
        throw new IllegalArgumentException("m " + m);
    }

    public static void main(String[] args) throws Exception {
        System.out.println("# DSTU 4145-2002 signatures checked by Bouncy Castle " + org.bouncycastle.jce.provider.BouncyCastleProvider.class
                .getPackage().getImplementationVersion() + " DSTU4145Signer, made by tests/oracles/Dstu4145Signatures.java.");
        System.out.println("# d, qx, qy, r, s, e: big-endian numbers; hash: the byte string as given to the signer (read little-endian).");
        System.out.println();
        MessageDigest sha = MessageDigest.getInstance("SHA-256");
        SecureRandom rnd = SecureRandom.getInstance("SHA1PRNG");
        rnd.setSeed(4145);
        for (int m : DEGREES) {
            ECDomainParameters p = curve(m);
            BigInteger n = p.getN();
            int bytes = (m + 7) / 8;
            for (int i = 0; i < 3; ++i) {
                byte[] dd = sha.digest(("dstu4145-bc-key-" + m + "-" + i).getBytes("US-ASCII"));
                byte[] wide = new byte[2 * dd.length];
                System.arraycopy(dd, 0, wide, 0, dd.length);
                System.arraycopy(sha.digest(dd), 0, wide, dd.length, dd.length);
                BigInteger d = new BigInteger(1, wide).mod(n);
                byte[] hash = i == 2 ? new byte[32] : sha.digest(("dstu4145-bc-msg-" + m + "-" + i).getBytes("US-ASCII"));
                ECPoint q = p.getG().multiply(d).negate().normalize();
                DSTU4145Signer signer = new DSTU4145Signer();
                signer.init(true, new ParametersWithRandom(new ECPrivateKeyParameters(d, p), rnd));
                BigInteger[] rs = signer.generateSignature(hash);
                signer.init(false, new ECPublicKeyParameters(q, p));
                if (!signer.verifySignature(hash, rs[0], rs[1]))
                    throw new IllegalStateException("own signature refused");
                System.out.println("id = dstu4145-bc-m" + m + "-" + i);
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
        if (args.length == 0)
            return;
        int count = 0;
        try (BufferedReader in = new BufferedReader(new FileReader(args[0]))) {
            String line;
            while ((line = in.readLine()) != null) {
                String[] f = line.trim().split("\\s+");
                if (f.length != 6)
                    continue;
                int m = Integer.parseInt(f[0]);
                ECDomainParameters p = curve(m);
                int bytes = (m + 7) / 8;
                BigInteger d = new BigInteger(f[1], 16), e = new BigInteger(f[2], 16);
                byte[] hash = Hex.decode(f[3]);
                BigInteger r = new BigInteger(f[4], 16), s = new BigInteger(f[5], 16);
                ECPoint q = p.getG().multiply(d).negate().normalize();
                DSTU4145Signer signer = new DSTU4145Signer();
                signer.init(false, new ECPublicKeyParameters(q, p));
                boolean ok = signer.verifySignature(hash, r, s);
                System.out.println("id = dstu4145-ours-m" + m + "-" + (count++));
                System.out.println("m = " + m);
                System.out.println("d = " + hex(d, bytes));
                System.out.println("e = " + hex(e, bytes));
                System.out.println("qx = " + hex(q.getAffineXCoord().toBigInteger(), bytes));
                System.out.println("qy = " + hex(q.getAffineYCoord().toBigInteger(), bytes));
                System.out.println("hash = " + f[3].toUpperCase());
                System.out.println("r = " + hex(r, bytes));
                System.out.println("s = " + hex(s, bytes));
                System.out.println("bc_verify = " + (ok ? 1 : 0));
                System.out.println();
            }
        }
    }
}
