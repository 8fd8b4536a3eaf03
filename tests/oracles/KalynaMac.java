// The DSTU 7624:2014 MAC over Bouncy Castle's DSTU7624Engine, for messages of any bit length:
// CBC from the zero block over all blocks but the last; the last block, completed when
// incomplete with a 1 bit and zeros, is XORed into the chaining value together with E(W), and
// the result is encrypted (W = 01 00 .. 00 when the message was padded or the padding flag is
// set, else zero); one of the two references for the Kalyna MAC self-test records (the other
// is kalyna_ref.py).
//   javac -cp /usr/share/java/bcprov.jar KalynaMac.java
//   lines on stdin: "blockBits key msg msgBits flag" (hex key and message); one hex MAC per line.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import org.bouncycastle.crypto.engines.DSTU7624Engine;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.util.encoders.Hex;

public class KalynaMac {
    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            int blockBits = Integer.parseInt(f[0]), bits = Integer.parseInt(f[3]), b = blockBits / 8;
            boolean flag = !f[4].equals("0");
            DSTU7624Engine e = new DSTU7624Engine(blockBits);
            e.init(true, new KeyParameter(Hex.decode(f[1])));
            byte[] msg = Hex.decode(f[2]);
            int n = (bits + 7) / 8;
            boolean padded = bits % blockBits != 0 || bits == 0;
            int total = ((padded && bits % 8 == 0 ? n + 1 : n) + b - 1) / b * b;
            byte[] data = new byte[total];
            System.arraycopy(msg, 0, data, 0, n);
            if (bits % 8 != 0) {
                int keep = bits % 8;
                data[n - 1] = (byte) ((data[n - 1] & (0xFF00 >> keep)) | (0x80 >> keep));
            } else if (padded) {
                data[n] = (byte) 0x80;
            }
            byte[] x = new byte[b], t = new byte[b];
            for (int off = 0; off + b < total; off += b) {
                for (int i = 0; i < b; ++i)
                    t[i] = (byte) (x[i] ^ data[off + i]);
                e.processBlock(t, 0, x, 0);
            }
            byte[] w = new byte[b], ew = new byte[b];
            w[0] = (byte) (padded || flag ? 1 : 0);
            e.processBlock(w, 0, ew, 0);
            for (int i = 0; i < b; ++i)
                t[i] = (byte) (x[i] ^ data[total - b + i] ^ ew[i]);
            byte[] out = new byte[b];
            e.processBlock(t, 0, out, 0);
            System.out.println(Hex.toHexString(out).toUpperCase());
        }
    }
}
