package orvex.common.module.velscanner.impl.db;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.zip.DataFormatException;
import java.util.zip.Deflater;
import java.util.zip.Inflater;
import orvex.common.module.velscanner.impl.codec.UniAttribute;
import orvex.common.module.velscanner.impl.codec.ZelReader;
import orvex.common.module.velscanner.impl.codec.ZelWriter;

/**
 * The feature database file as a peer writes and reads it: a 28-byte little-endian header
 * (magic "zkf\0", formatVersion, 16 reserved bytes, dataVersion) and a body. Format 4:
 * the record list at tag 0, zlib-compressed, enciphered with the length trailer under
 * the current key. Any other format: an attribute map {"zkf": record list as a struct},
 * enciphered under the legacy key.
 *
 * The host needs this only to seed an empty database (an update needs a file that
 * loads) and, in tests, to check what an update wrote.
 */
public final class DbFile {
    public static final int HEADER_SIZE = 28;
    public static final int CURRENT_FORMAT = 4;
    /** Largest inflated body this reader accepts. */
    public static final int MAX_INFLATED = 256 * 1024 * 1024;

    public byte[] header = defaultHeader();
    public List<MalwareRecord> records = new ArrayList<>();

    public static byte[] defaultHeader() {
        byte[] h = new byte[HEADER_SIZE];
        h[0] = 'z';
        h[1] = 'k';
        h[2] = 'f';
        Xxtea.putLe(h, 4, CURRENT_FORMAT);
        return h;
    }

    public int formatVersion() {
        return Xxtea.le(header, 4);
    }

    public void setFormatVersion(int v) {
        Xxtea.putLe(header, 4, v);
    }

    public int dataVersion() {
        return Xxtea.le(header, 24);
    }

    public void setDataVersion(int v) {
        Xxtea.putLe(header, 24, v);
    }

    /** The whole file: header then body in the header's format. */
    public byte[] toBytes(String currentKey, String legacyKey) {
        byte[] body;
        if (formatVersion() == CURRENT_FORMAT) {
            ZelWriter w = new ZelWriter();
            w.writeRecordList(records, 0);
            body = Xxtea.encryptWithLength(deflate(w.toByteArray()), currentKey);
        } else {
            MalwareData d = new MalwareData();
            d.records = records;
            body = Xxtea.encryptWithLength(new UniAttribute().put("zkf", d).encode(), legacyKey);
        }
        byte[] out = Arrays.copyOf(header, HEADER_SIZE + body.length);
        System.arraycopy(body, 0, out, HEADER_SIZE, body.length);
        return out;
    }

    public void write(Path path, String currentKey, String legacyKey) throws IOException {
        Files.write(path, toBytes(currentKey, legacyKey));
    }

    /** Parses a file's bytes; throws IllegalArgumentException or the codec's exception. */
    public static DbFile fromBytes(byte[] file, String currentKey, String legacyKey) {
        if (file.length <= HEADER_SIZE) {
            throw new IllegalArgumentException("database of " + file.length + " bytes has no body");
        }
        DbFile db = new DbFile();
        db.header = Arrays.copyOf(file, HEADER_SIZE);
        byte[] body = Arrays.copyOfRange(file, HEADER_SIZE, file.length);
        if (db.formatVersion() == CURRENT_FORMAT) {
            byte[] plain = inflate(Xxtea.decryptWithLength(body, currentKey));
            db.records = new ZelReader(plain).readRecordList(0, true, new ArrayList<>(), MalwareRecord::new);
        } else {
            byte[] plain = Xxtea.decryptWithLength(body, legacyKey);
            db.records = UniAttribute.decode(plain).get("zkf", new MalwareData()).records;
        }
        return db;
    }

    public static DbFile read(Path path, String currentKey, String legacyKey) throws IOException {
        return fromBytes(Files.readAllBytes(path), currentKey, legacyKey);
    }

    /** Writes a database without records (format 4 unless told otherwise). */
    public static void writeEmpty(Path path, int formatVersion, int dataVersion, String currentKey,
            String legacyKey) throws IOException {
        DbFile db = new DbFile();
        db.setFormatVersion(formatVersion);
        db.setDataVersion(dataVersion);
        db.write(path, currentKey, legacyKey);
    }

    static byte[] deflate(byte[] in) {
        Deflater d = new Deflater(Deflater.DEFAULT_COMPRESSION);
        try {
            d.setInput(in);
            d.finish();
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] chunk = new byte[4096];
            while (!d.finished()) {
                out.write(chunk, 0, d.deflate(chunk));
            }
            return out.toByteArray();
        } finally {
            d.end();
        }
    }

    static byte[] inflate(byte[] in) {
        Inflater f = new Inflater();
        try {
            f.setInput(in);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] chunk = new byte[4096];
            while (!f.finished()) {
                int n = f.inflate(chunk);
                if (n == 0 && (f.needsInput() || f.needsDictionary())) {
                    throw new IllegalArgumentException("truncated zlib stream");
                }
                if (out.size() > MAX_INFLATED - n) {
                    throw new IllegalArgumentException("inflated body too large");
                }
                out.write(chunk, 0, n);
            }
            return out.toByteArray();
        } catch (DataFormatException e) {
            throw new IllegalArgumentException("bad zlib stream: " + e.getMessage());
        } finally {
            f.end();
        }
    }

    /**
     * The key settings of the build: the system properties apkscan.currentFormatKey and
     * apkscan.legacyFormatKey, or else the file named by apkscan.formatKeysFile (the current
     * key on its first line, the legacy key on its second), which the build writes. No key
     * is held in the source.
     */
    public static String currentKey() {
        return keyProperty("apkscan.currentFormatKey", 0);
    }

    public static String legacyKey() {
        return keyProperty("apkscan.legacyFormatKey", 1);
    }

    private static String keyProperty(String name, int line) {
        String v = System.getProperty(name);
        if (v != null && !v.isEmpty()) {
            return v;
        }
        String file = System.getProperty("apkscan.formatKeysFile");
        if (file != null && !file.isEmpty()) {
            try {
                java.util.List<String> lines = java.nio.file.Files.readAllLines(
                        java.nio.file.Paths.get(file), java.nio.charset.StandardCharsets.US_ASCII);
                if (line < lines.size() && !lines.get(line).isEmpty()) {
                    return lines.get(line);
                }
            } catch (java.io.IOException e) {
                throw new IllegalStateException("cannot read " + file + ": " + e.getMessage());
            }
        }
        throw new IllegalStateException("system property " + name + " is not set");
    }
}
