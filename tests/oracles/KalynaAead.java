// Bouncy Castle as the independent peer for the Kalyna GMAC, GCM, CCM and key-wrap fixture
// (kalyna_aead.txt, made by kalyna_aead_records.py). Reads commands from standard input, one per
// line ("-" for an empty hex string), and prints one line of hex results per command:
//   gmac <block bits> <key> <msg>                        KGMac, all-zero IV, whole-block tag
//   gcm <block bits> <key> <iv> <ad> <pt>                KGCMBlockCipher encryption: "ct tag"
//   ccm <block bits> <nb> <key> <nonce> <ad> <pt>        KCCMBlockCipher(engine, nb): the MAC
//                                                        before its encryption (getMac)
//   kw <block bits> <key> <data>                         DSTU7624WrapEngine.wrap (whole blocks)
//   kwu <block bits> <key> <wrapped>                     DSTU7624WrapEngine.unwrap
// Bouncy Castle 1.72 reads a partial last block of associated data from its internal buffer
// past the data's end; the buffer is first grown with zeros and reset, so those bytes are the
// zero padding that later versions write explicitly.
import org.bouncycastle.crypto.engines.DSTU7624Engine;
import org.bouncycastle.crypto.engines.DSTU7624WrapEngine;
import org.bouncycastle.crypto.macs.KGMac;
import org.bouncycastle.crypto.modes.KCCMBlockCipher;
import org.bouncycastle.crypto.modes.KGCMBlockCipher;
import org.bouncycastle.crypto.params.AEADParameters;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.util.encoders.Hex;

import java.io.BufferedReader;
import java.io.InputStreamReader;

public class KalynaAead {
    static byte[] hex(String s) {
        return s.equals("-") ? new byte[0] : Hex.decode(s);
    }

    static String out(byte[] b) {
        return b.length == 0 ? "-" : Hex.toHexString(b).toUpperCase();
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            int bits = Integer.parseInt(f[1]), b = bits / 8;
            switch (f[0]) {
            case "gmac": {
                byte[] key = hex(f[2]), msg = hex(f[3]);
                KGMac mac = new KGMac(new KGCMBlockCipher(new DSTU7624Engine(bits)), bits);
                mac.init(new ParametersWithIV(new KeyParameter(key), new byte[b]));
                byte[] zeros = new byte[msg.length + 2 * b];
                mac.update(zeros, 0, zeros.length);
                mac.reset();
                mac.update(msg, 0, msg.length);
                byte[] tag = new byte[b];
                mac.doFinal(tag, 0);
                System.out.println(out(tag));
                break;
            }
            case "gcm": {
                byte[] key = hex(f[2]), iv = hex(f[3]), ad = hex(f[4]), pt = hex(f[5]);
                KGCMBlockCipher c = new KGCMBlockCipher(new DSTU7624Engine(bits));
                c.init(true, new AEADParameters(new KeyParameter(key), bits, iv));
                byte[] zeros = new byte[ad.length + 2 * b];
                c.processAADBytes(zeros, 0, zeros.length);
                c.reset();
                c.processAADBytes(ad, 0, ad.length);
                c.processBytes(pt, 0, pt.length, null, 0);
                byte[] res = new byte[pt.length + 2 * b];
                int n = c.doFinal(res, 0);
                byte[] ct = new byte[n - b], tag = new byte[b];
                System.arraycopy(res, 0, ct, 0, n - b);
                System.arraycopy(res, n - b, tag, 0, b);
                System.out.println(out(ct) + " " + out(tag));
                break;
            }
            case "ccm": {
                int nb = Integer.parseInt(f[2]);
                byte[] key = hex(f[3]), nonce = hex(f[4]), ad = hex(f[5]), pt = hex(f[6]);
                KCCMBlockCipher c = new KCCMBlockCipher(new DSTU7624Engine(bits), nb);
                c.init(true, new AEADParameters(new KeyParameter(key), bits, nonce, ad));
                c.processBytes(pt, 0, pt.length, null, 0);
                byte[] res = new byte[pt.length + b];
                c.doFinal(res, 0);
                System.out.println(out(c.getMac()));
                break;
            }
            case "kw": {
                DSTU7624WrapEngine e = new DSTU7624WrapEngine(bits);
                e.init(true, new KeyParameter(hex(f[2])));
                byte[] d = hex(f[3]);
                System.out.println(out(e.wrap(d, 0, d.length)));
                break;
            }
            case "kwu": {
                DSTU7624WrapEngine e = new DSTU7624WrapEngine(bits);
                e.init(false, new KeyParameter(hex(f[2])));
                byte[] d = hex(f[3]);
                System.out.println(out(e.unwrap(d, 0, d.length)));
                break;
            }
            default:
                throw new IllegalArgumentException(f[0]);
            }
        }
    }
}
