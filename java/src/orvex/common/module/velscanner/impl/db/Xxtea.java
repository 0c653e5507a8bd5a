package orvex.common.module.velscanner.impl.db;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Arrays;

/**
 * XXTEA over a whole buffer as one block, with the database's length trailer: the
 * plaintext, zero fill to a multiple of 4, its length as a little-endian 32-bit word.
 * A single-word buffer, which plain XXTEA leaves unchanged, gets its own 4-step mix.
 */
public final class Xxtea {
    private static final int DELTA = 0x9E3779B9;

    private Xxtea() {
    }

    /** The 128-bit key of a key string: as it stands up to 16 bytes (zero-filled), else its MD5. */
    public static int[] deriveKey(String key) {
        byte[] raw = key.getBytes(StandardCharsets.ISO_8859_1);
        byte[] k = new byte[16];
        if (raw.length > 16) {
            try {
                k = MessageDigest.getInstance("MD5").digest(raw);
            } catch (NoSuchAlgorithmException e) {
                throw new IllegalStateException(e);
            }
        } else {
            System.arraycopy(raw, 0, k, 0, raw.length);
        }
        int[] w = new int[4];
        for (int i = 0; i < 4; i++) {
            w[i] = le(k, 4 * i);
        }
        return w;
    }

    static int le(byte[] b, int off) {
        return (b[off] & 0xFF) | (b[off + 1] & 0xFF) << 8 | (b[off + 2] & 0xFF) << 16 | (b[off + 3] & 0xFF) << 24;
    }

    static void putLe(byte[] b, int off, int v) {
        b[off] = (byte) v;
        b[off + 1] = (byte) (v >>> 8);
        b[off + 2] = (byte) (v >>> 16);
        b[off + 3] = (byte) (v >>> 24);
    }

    private static int mx(int sum, int y, int z, int p, int e, int[] k) {
        return (((z >>> 5) ^ (y << 2)) + ((y >>> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
    }

    private static void encipher(int[] v, int[] k) {
        int n = v.length;
        if (n == 1) {
            int w = v[0];
            for (int i = 0; i < 4; i++) {
                w = (Integer.rotateRight(w, 16) ^ DELTA) + (k[i] ^ DELTA);
            }
            v[0] = w;
            return;
        }
        int rounds = 6 + 52 / n;
        int sum = 0;
        int z = v[n - 1];
        while (rounds-- > 0) {
            sum += DELTA;
            int e = (sum >>> 2) & 3;
            for (int p = 0; p < n; p++) {
                int y = v[(p + 1) % n];
                v[p] += mx(sum, y, z, p, e, k);
                z = v[p];
            }
        }
    }

    private static void decipher(int[] v, int[] k) {
        int n = v.length;
        if (n == 1) {
            int w = v[0];
            for (int i = 3; i >= 0; i--) {
                w = Integer.rotateRight((w - (k[i] ^ DELTA)) ^ DELTA, 16);
            }
            v[0] = w;
            return;
        }
        int rounds = 6 + 52 / n;
        int sum = rounds * DELTA;
        int y = v[0];
        while (sum != 0) {
            int e = (sum >>> 2) & 3;
            for (int p = n - 1; p >= 0; p--) {
                int z = v[(p - 1 + n) % n];
                v[p] -= mx(sum, y, z, p, e, k);
                y = v[p];
            }
            sum -= DELTA;
        }
    }

    private static int[] words(byte[] b) {
        int[] v = new int[b.length / 4];
        for (int i = 0; i < v.length; i++) {
            v[i] = le(b, 4 * i);
        }
        return v;
    }

    private static byte[] bytes(int[] v) {
        byte[] b = new byte[v.length * 4];
        for (int i = 0; i < v.length; i++) {
            putLe(b, 4 * i, v[i]);
        }
        return b;
    }

    /** Frames the plaintext with its length trailer and enciphers the whole frame. */
    public static byte[] encryptWithLength(byte[] plain, String key) {
        int padded = (plain.length + 3) & ~3;
        byte[] frame = Arrays.copyOf(plain, padded + 4);
        putLe(frame, padded, plain.length);
        int[] v = words(frame);
        encipher(v, deriveKey(key));
        return bytes(v);
    }

    /** Deciphers a frame and returns its plaintext; throws when the frame is not one. */
    public static byte[] decryptWithLength(byte[] frame, String key) {
        if (frame.length < 4 || frame.length % 4 != 0) {
            throw new IllegalArgumentException("enciphered length " + frame.length + " is not a positive multiple of 4");
        }
        int[] v = words(frame);
        decipher(v, deriveKey(key));
        byte[] b = bytes(v);
        int n = le(b, b.length - 4);
        if (n < 0 || n > b.length - 4) {
            throw new IllegalArgumentException("bad length trailer " + n + " (wrong key?)");
        }
        return Arrays.copyOf(b, n);
    }
}
