// Generator of rsa_x931_signatures.txt: ANSI X9.31 RSA signatures (SHA-256) made and
// verified by Bouncy Castle's X931Signer over its raw RSA engine, with the key that made
// them. Run by hand; CI reads only the committed output:
//
//   javac -cp /usr/share/java/bcprov.jar -d /tmp RsaX931Signatures.java
//   java -cp /usr/share/java/bcprov.jar:/tmp RsaX931Signatures > rsa_x931_signatures.txt
//
// Numbers are big-endian hex; the signature is the byte string Bouncy Castle returns
// (min(t, n - t), as long as the modulus).
import java.math.BigInteger;
import java.security.SecureRandom;

import org.bouncycastle.crypto.AsymmetricCipherKeyPair;
import org.bouncycastle.crypto.digests.SHA256Digest;
import org.bouncycastle.crypto.engines.RSABlindedEngine;
import org.bouncycastle.crypto.generators.RSAKeyPairGenerator;
import org.bouncycastle.crypto.params.RSAKeyGenerationParameters;
import org.bouncycastle.crypto.params.RSAKeyParameters;
import org.bouncycastle.crypto.params.RSAPrivateCrtKeyParameters;
import org.bouncycastle.crypto.signers.X931Signer;
import org.bouncycastle.util.encoders.Hex;

public class RsaX931Signatures {
    public static void main(String[] args) throws Exception {
        System.out.println("# ANSI X9.31 RSA signatures with SHA-256, by Bouncy Castle 1.72 (libbcprov-java),");
        System.out.println("# X931Signer(RSABlindedEngine, SHA256Digest); generator RsaX931Signatures.java.");
        for (int bits : new int[] {1024, 2048}) {
            RSAKeyPairGenerator gen = new RSAKeyPairGenerator();
            gen.init(new RSAKeyGenerationParameters(BigInteger.valueOf(65537), new SecureRandom(), bits, 100));
            AsymmetricCipherKeyPair kp = gen.generateKeyPair();
            RSAPrivateCrtKeyParameters k = (RSAPrivateCrtKeyParameters) kp.getPrivate();
            RSAKeyParameters pub = (RSAKeyParameters) kp.getPublic();
            System.out.println("bits = " + bits);
            System.out.println("n = " + k.getModulus().toString(16).toUpperCase());
            System.out.println("e = " + k.getPublicExponent().toString(16).toUpperCase());
            System.out.println("d = " + k.getExponent().toString(16).toUpperCase());
            System.out.println("p = " + k.getP().toString(16).toUpperCase());
            System.out.println("q = " + k.getQ().toString(16).toUpperCase());
            String[] msgs = {"", "abc", "X9.31 signature made by Bouncy Castle"};
            for (String m : msgs) {
                byte[] msg = m.getBytes("US-ASCII");
                X931Signer s = new X931Signer(new RSABlindedEngine(), new SHA256Digest());
                s.init(true, k);
                s.update(msg, 0, msg.length);
                byte[] sig = s.generateSignature();
                X931Signer v = new X931Signer(new RSABlindedEngine(), new SHA256Digest());
                v.init(false, pub);
                v.update(msg, 0, msg.length);
                if (!v.verifySignature(sig))
                    throw new IllegalStateException("Bouncy Castle refused its own signature");
                System.out.println("msg = " + Hex.toHexString(msg).toUpperCase());
                System.out.println("sig = " + Hex.toHexString(sig).toUpperCase());
            }
        }
    }
}
