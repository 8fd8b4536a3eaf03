// DES and triple DES (EDE, three keys) over Bouncy Castle: ECB, CBC, 64-bit CFB, 64-bit OFB,
// CTR (SICBlockCipher: the IV is the first counter block, incremented as a big-endian number)
// and the CBC-MAC of FIPS PUB 113 (CBCBlockCipherMac: zero-filled last block, 64-bit result);
// one of the two references for the DES and triple-DES self-test records (the other is
// des_records.py over the Python cryptography package).
//   javac -cp /usr/share/java/bcprov.jar DesModes.java
//   lines on stdin: "des|tdes ecb|cbc|cfb|ofb|ctr|mac key iv data" (hex; iv "-" for none);
//   one hex answer per line.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import org.bouncycastle.crypto.BlockCipher;
import org.bouncycastle.crypto.CipherParameters;
import org.bouncycastle.crypto.engines.DESEngine;
import org.bouncycastle.crypto.engines.DESedeEngine;
import org.bouncycastle.crypto.macs.CBCBlockCipherMac;
import org.bouncycastle.crypto.modes.CBCBlockCipher;
import org.bouncycastle.crypto.modes.CFBBlockCipher;
import org.bouncycastle.crypto.modes.OFBBlockCipher;
import org.bouncycastle.crypto.modes.SICBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.util.encoders.Hex;

public class DesModes {
    // Whole blocks, then a short last block cut from a full one (stream modes only).
    static byte[] blocks(BlockCipher c, byte[] in) {
        byte[] out = new byte[in.length];
        byte[] a = new byte[8], b = new byte[8];
        for (int off = 0; off < in.length; off += 8) {
            int n = Math.min(8, in.length - off);
            java.util.Arrays.fill(a, (byte) 0);
            System.arraycopy(in, off, a, 0, n);
            c.processBlock(a, 0, b, 0);
            System.arraycopy(b, 0, out, off, n);
        }
        return out;
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            BlockCipher e = f[0].equals("des") ? new DESEngine() : new DESedeEngine();
            KeyParameter key = new KeyParameter(Hex.decode(f[2]));
            byte[] iv = f[3].equals("-") ? null : Hex.decode(f[3]);
            byte[] data = Hex.decode(f[4]);
            CipherParameters p = iv == null ? key : new ParametersWithIV(key, iv);
            byte[] out;
            BlockCipher c;
            switch (f[1]) {
            case "ecb": c = e; break;
            case "cbc": c = new CBCBlockCipher(e); break;
            case "cfb": c = new CFBBlockCipher(e, 64); break;
            case "ofb": c = new OFBBlockCipher(e, 64); break;
            case "ctr": c = new SICBlockCipher(e); break;
            default: c = null;
            }
            if (c != null) {
                if (f[1].equals("ecb") || f[1].equals("cbc"))
                    if (data.length % 8 != 0)
                        throw new IllegalArgumentException("whole blocks only");
                c.init(true, p);
                out = blocks(c, data);
            } else {
                CBCBlockCipherMac m = new CBCBlockCipherMac(e, 64);
                m.init(p);
                m.update(data, 0, data.length);
                out = new byte[8];
                m.doFinal(out, 0);
            }
            System.out.println(Hex.toHexString(out).toUpperCase());
        }
    }
}
