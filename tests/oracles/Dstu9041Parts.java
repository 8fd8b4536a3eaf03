// Bouncy Castle as the independent peer for the DSTU 9041 encryption self-test records:
// the DSTU 7624 key wrap (DSTU7624WrapEngine) and Kupyna-256 (DSTU7564Digest).
// Reads commands from standard input, one per line, and prints one hex result per line:
//   kw <block bits> <key hex> <data hex>     wrap data (whole blocks) under key
//   kupyna256 <data hex>                     the 32-byte hash value
import org.bouncycastle.crypto.digests.DSTU7564Digest;
import org.bouncycastle.crypto.engines.DSTU7624WrapEngine;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.util.encoders.Hex;

import java.io.BufferedReader;
import java.io.InputStreamReader;

public class Dstu9041Parts {
    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            String[] f = line.trim().split("\\s+");
            if (f[0].equals("kw")) {
                DSTU7624WrapEngine e = new DSTU7624WrapEngine(Integer.parseInt(f[1]));
                e.init(true, new KeyParameter(Hex.decode(f[2])));
                byte[] d = Hex.decode(f[3]);
                System.out.println(Hex.toHexString(e.wrap(d, 0, d.length)).toUpperCase());
            } else if (f[0].equals("kupyna256")) {
                DSTU7564Digest h = new DSTU7564Digest(256);
                byte[] d = f.length > 1 ? Hex.decode(f[1]) : new byte[0];
                h.update(d, 0, d.length);
                byte[] out = new byte[32];
                h.doFinal(out, 0);
                System.out.println(Hex.toHexString(out).toUpperCase());
            }
        }
    }
}
