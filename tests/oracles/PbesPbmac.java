// PBMAC1 and PBES2 with the GOST algorithms, over Bouncy Castle: PBKDF2 with HMAC over
// GOST3411Digest derives the key, then GOST28147Mac or GOST 28147-89 in 64-bit CFB uses it;
// one of the two references for the PBMAC1 and PBES2 self-test records (the other is gost_ref.py).
//   javac -cp /usr/share/java/bcprov.jar PbesPbmac.java
//   lines on stdin (hex): "mac sbox password salt iterations message" or
//   "pbes sbox password salt iterations iv plaintext"; one hex answer per line.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import org.bouncycastle.crypto.digests.GOST3411Digest;
import org.bouncycastle.crypto.engines.GOST28147Engine;
import org.bouncycastle.crypto.generators.PKCS5S2ParametersGenerator;
import org.bouncycastle.crypto.macs.GOST28147Mac;
import org.bouncycastle.crypto.modes.CFBBlockCipher;
import org.bouncycastle.crypto.params.KeyParameter;
import org.bouncycastle.crypto.params.ParametersWithIV;
import org.bouncycastle.crypto.params.ParametersWithSBox;
import org.bouncycastle.util.encoders.Hex;

public class PbesPbmac {
    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        for (String line; (line = in.readLine()) != null;) {
            if (line.trim().isEmpty())
                continue;
            String[] f = line.trim().split("\\s+");
            byte[] sbox = Hex.decode(f[1]), pw = Hex.decode(f[2]), salt = Hex.decode(f[3]);
            PKCS5S2ParametersGenerator g = new PKCS5S2ParametersGenerator(new GOST3411Digest(sbox));
            g.init(pw, salt, Integer.parseInt(f[4]));
            KeyParameter key = (KeyParameter) g.generateDerivedParameters(256);
            byte[] out;
            if (f[0].equals("mac")) {
                byte[] msg = Hex.decode(f[5]);
                GOST28147Mac mac = new GOST28147Mac();
                mac.init(new ParametersWithSBox(key, sbox));
                mac.update(msg, 0, msg.length);
                out = new byte[mac.getMacSize()];
                mac.doFinal(out, 0);
            } else {
                byte[] iv = Hex.decode(f[5]), pt = Hex.decode(f[6]);
                CFBBlockCipher cfb = new CFBBlockCipher(new GOST28147Engine(), 64);
                cfb.init(true, new ParametersWithIV(new ParametersWithSBox(key, sbox), iv));
                out = new byte[pt.length];
                cfb.processBytes(pt, 0, pt.length, out, 0);
            }
            System.out.println(Hex.toHexString(out).toUpperCase());
        }
    }
}
