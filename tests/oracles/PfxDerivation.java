// The PFX MAC-key derivation over GOST 34.311-95 (diversifier 32 bytes of 3, salt and password
// repeated to the next multiple of 32 bytes strictly above their length, one output block),
// written out over Bouncy Castle's GOST3411Digest; one of the two references for the PFX
// self-test records (the other is gost_ref.py). Where the repetition equals the one of
// RFC 7292 (lengths that are no multiple of 32), BC's own PKCS12ParametersGenerator must agree too.
//   javac -cp /usr/share/java/bcprov.jar PfxDerivation.java
//   java -cp /usr/share/java/bcprov.jar:. PfxDerivation < records   (lines: sbox password salt iterations, hex)
import java.io.BufferedReader;
import java.io.InputStreamReader;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.generators.PKCS12ParametersGenerator;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.util.encoders.Hex;

public class PfxDerivation {
    static byte[] stretch(byte[] x) {
        byte[] out = new byte[32 * (x.length / 32 + 1)];
        for (int i = 0; i < out.length; ++i)
            out[i] = x[i % x.length];
        return out;
    }

    static byte[] hash(byte[] sbox, byte[] data) {
        GOST3411Digest d = new GOST3411Digest(sbox);
        d.update(data, 0, data.length);
        byte[] out = new byte[32];
        d.doFinal(out, 0);
        return out;
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            byte[] sbox = Hex.decode(f[0]), pw = Hex.decode(f[1]), salt = Hex.decode(f[2]);
            int iterations = Integer.parseInt(f[3]);
            byte[] s = stretch(salt), p = stretch(pw);
            byte[] input = new byte[32 + s.length + p.length];
            java.util.Arrays.fill(input, 0, 32, (byte) 3);
            System.arraycopy(s, 0, input, 32, s.length);
            System.arraycopy(p, 0, input, 32 + s.length, p.length);
            byte[] a = hash(sbox, input);
            for (int i = 1; i < iterations; ++i)
                a = hash(sbox, a);
            if (salt.length % 32 != 0 && pw.length % 32 != 0) {
                PKCS12ParametersGenerator g = new PKCS12ParametersGenerator(new GOST3411Digest(sbox));
                g.init(pw, salt, iterations);
                byte[] k = ((KeyParameter) g.generateDerivedMacParameters(256)).getKey();
                if (!java.util.Arrays.equals(k, a))
                    throw new IllegalStateException("PKCS12ParametersGenerator disagrees: " + line);
            }
            System.out.println(Hex.toHexString(a).toUpperCase());
        }
    }
}
