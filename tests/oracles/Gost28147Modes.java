// GOST 28147-89 over Bouncy Castle with a given S-box: ECB, the gamma mode (GOFBBlockCipher),
// 64-bit CFB, the MAC (GOST28147Mac) and the key wrap built from CFB and the MAC as
// RESULT = CFB_K,wrapIV(reverse(IV || CFB_K,IV(KEY || MAC_K(KEY)))), wrapIV that of RFC 3217;
// one of the two references for the GOST 28147-89 self-test records (the other is gost_ref.py).
//   javac -cp /usr/share/java/bcprov.jar Gost28147Modes.java
//   lines on stdin (hex): "ecb sbox key pt", "ctr sbox key iv pt", "cfb sbox key iv pt",
//   "mac sbox key msg" or "wrap sbox kek iv key"; one hex answer per line.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import org.bouncycastle.crypto.BlockCipher;
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.macs.GOST28147Mac;
import org.bouncycastle.crypto.modes.CFBBlockCipher;
import org.bouncycastle.crypto.modes.GOFBBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.crypto.params.ParametersWithSBox;
import org.bouncycastle.util.encoders.Hex;

public class Gost28147Modes {
    static final byte[] WRAP_IV = Hex.decode("4ADDA22C79E82105");

    // Stream modes: whole blocks, then a short last block cut from a full one.
    static byte[] stream(BlockCipher c, byte[] in) {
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

    static byte[] cfb(byte[] sbox, byte[] key, byte[] iv, byte[] in) {
        CFBBlockCipher c = new CFBBlockCipher(new GOST28147Engine(), 64);
        c.init(true, new ParametersWithIV(new ParametersWithSBox(new KeyParameter(key), sbox), iv));
        return stream(c, in);
    }

    static byte[] mac(byte[] sbox, byte[] key, byte[] msg) {
        GOST28147Mac m = new GOST28147Mac();
        m.init(new ParametersWithSBox(new KeyParameter(key), sbox));
        m.update(msg, 0, msg.length);
        byte[] out = new byte[m.getMacSize()];
        m.doFinal(out, 0);
        return out;
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            byte[] sbox = Hex.decode(f[1]), key = Hex.decode(f[2]);
            byte[] out;
            switch (f[0]) {
            case "ecb": {
                GOST28147Engine e = new GOST28147Engine();
                e.init(true, new ParametersWithSBox(new KeyParameter(key), sbox));
                out = stream(e, Hex.decode(f[3]));
                break;
            }
            case "ctr": {
                GOFBBlockCipher c = new GOFBBlockCipher(new GOST28147Engine());
                c.init(true, new ParametersWithIV(new ParametersWithSBox(new KeyParameter(key), sbox), Hex.decode(f[3])));
                out = stream(c, Hex.decode(f[4]));
                break;
            }
            case "cfb":
                out = cfb(sbox, key, Hex.decode(f[3]), Hex.decode(f[4]));
                break;
            case "mac":
                out = mac(sbox, key, Hex.decode(f[3]));
                break;
            case "wrap": {
                byte[] iv = Hex.decode(f[3]), cek = Hex.decode(f[4]);
                byte[] m = mac(sbox, key, cek);
                byte[] km = new byte[cek.length + 4];
                System.arraycopy(cek, 0, km, 0, cek.length);
                System.arraycopy(m, 0, km, cek.length, 4);
                byte[] t = cfb(sbox, key, iv, km);
                byte[] u = new byte[8 + t.length];
                System.arraycopy(iv, 0, u, 0, 8);
                System.arraycopy(t, 0, u, 8, t.length);
                for (int i = 0, j = u.length - 1; i < j; ++i, --j) {
                    byte x = u[i];
                    u[i] = u[j];
                    u[j] = x;
                }
                out = cfb(sbox, key, WRAP_IV, u);
                break;
            }
            default:
                throw new IllegalArgumentException(f[0]);
            }
            System.out.println(Hex.toHexString(out).toUpperCase());
        }
    }
}
