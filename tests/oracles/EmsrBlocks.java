// The message-recovery encodings EMSR1 and EMSR3 over Bouncy Castle's digests and MGF1, in the
// standard's byte order; one of the two references for the EMSR self-test records (the other is
// emsr_records.py over Python's hashlib).
//   EMSR1: the first t bytes of H(|M1| || |M2| || M1 || M2 || P), then M1 (lengths 8 bytes LE).
//   EMSR3: MGF1-masked (PS || 0x01 || M1 || salt), H(|M1| || M1 || H(M2) || salt), 0xBC, the top
//          8k - emBits + 1 bits cleared.
//   javac -cp /usr/share/java/bcprov.jar EmsrBlocks.java
//   lines on stdin (hex): "emsr1 sha256 t m1 m2 p" or "emsr3 sha1 emBits m1 m2 salt".
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.InputStreamReader;
import org.bouncycastle.crypto.Digest;
import org.bouncycastle.crypto.digests.SHA1Digest;
import org.bouncycastle.crypto.digests.SHA256Digest;
import org.bouncycastle.crypto.generators.MGF1BytesGenerator;
import org.bouncycastle.crypto.params.MGFParameters;
import org.bouncycastle.util.encoders.Hex;

public class EmsrBlocks {
    static byte[] le64(int v) {
        byte[] b = new byte[8];
        for (int i = 0; i < 4; ++i)
            b[i] = (byte) (v >>> (8 * i));
        return b;
    }

    static byte[] hash(Digest d, byte[]... parts) {
        d.reset();
        for (byte[] p : parts)
            d.update(p, 0, p.length);
        byte[] out = new byte[d.getDigestSize()];
        d.doFinal(out, 0);
        return out;
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            Digest d = f[1].equals("sha256") ? new SHA256Digest() : new SHA1Digest();
            int n = Integer.parseInt(f[2]);
            byte[] m1 = Hex.decode(f[3]), m2 = Hex.decode(f[4]), x = Hex.decode(f[5]);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            if (f[0].equals("emsr1")) {
                byte[] h = hash(d, le64(m1.length), le64(m2.length), m1, m2, x);
                out.write(h, 0, n);
                out.write(m1);
            } else {
                int hLen = d.getDigestSize(), k = (n + 7) / 8, dbLen = k - hLen - 1;
                byte[] hd = hash(d, le64(m1.length), m1, hash(d, m2), x);
                byte[] db = new byte[dbLen];
                int at = k - m1.length - 2 * hLen - 2;
                db[at] = 1;
                System.arraycopy(m1, 0, db, at + 1, m1.length);
                System.arraycopy(x, 0, db, at + 1 + m1.length, x.length);
                MGF1BytesGenerator mgf = new MGF1BytesGenerator(f[1].equals("sha256") ? new SHA256Digest() : new SHA1Digest());
                mgf.init(new MGFParameters(hd));
                byte[] mask = new byte[dbLen];
                mgf.generateBytes(mask, 0, dbLen);
                for (int i = 0; i < dbLen; ++i)
                    db[i] ^= mask[i];
                db[0] &= (byte) (0xFF >>> (8 * k - n + 1));
                out.write(db);
                out.write(hd);
                out.write(0xBC);
            }
            System.out.println(Hex.toHexString(out.toByteArray()).toUpperCase());
        }
    }
}
