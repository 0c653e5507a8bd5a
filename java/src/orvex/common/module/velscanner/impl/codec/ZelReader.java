package orvex.common.module.velscanner.impl.codec;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.Supplier;

/**
 * Reader of the tagged format over a byte range it does not own. Fields are looked for
 * in ascending tag order inside the current struct; lower tags are skipped, a higher tag
 * or the struct's end means the field is absent. Every read is bounded by the range and
 * throws {@link ZelException} at the first offending byte.
 */
public final class ZelReader {
    /** Deepest nesting of structs, lists and maps that a skip follows. */
    public static final int MAX_DEPTH = 100;

    private final byte[] buf;
    private final int len;
    private int cur;

    public ZelReader(byte[] buf) {
        this(buf, buf.length);
    }

    public ZelReader(byte[] buf, int len) {
        if (len < 0 || len > buf.length) {
            throw new IllegalArgumentException("bad length");
        }
        this.buf = buf;
        this.len = len;
    }

    public int position() {
        return cur;
    }

    private int remaining() {
        return len - cur;
    }

    // ---- bounds primitives

    public void skip(long n) {
        if (n < 0 || n > remaining()) {
            throw new ZelException("buffer overflow when skip, over " + len + ".");
        }
        cur += (int) n;
    }

    private byte[] readBuf(long n) {
        if (n < 0 || n > remaining()) {
            throw new ZelException("buffer overflow when skip, over " + len + ".");
        }
        byte[] out = new byte[(int) n];
        System.arraycopy(buf, cur, out, 0, (int) n);
        cur += (int) n;
        return out;
    }

    private long readBe(int n) {
        byte[] b = readBuf(n);
        long v = 0;
        for (byte x : b) {
            v = (v << 8) | (x & 0xFF);
        }
        return v;
    }

    /** Head at the position: type in bits 0-3, tag in bits 8-15, head size in bits 16-17. */
    private int peekHead() {
        if (remaining() < 1) {
            throw new ZelException("buffer overflow when peekBuf, over " + len + ".");
        }
        int b = buf[cur] & 0xFF;
        int type = b & 0x0F;
        int tag = b >>> 4;
        int size = 1;
        if (tag == 15) {
            if (remaining() < 2) {
                throw new ZelException("buffer overflow when peekBuf, over " + len + ".");
            }
            tag = buf[cur + 1] & 0xFF;
            size = 2;
        }
        return type | (tag << 8) | (size << 16);
    }

    private static int typeOf(int h) {
        return h & 0x0F;
    }

    private static int tagOf(int h) {
        return (h >>> 8) & 0xFF;
    }

    private int readHead() {
        int h = peekHead();
        cur += h >>> 16;
        return h;
    }

    public void skipField(int type) {
        skipField(type, 0);
    }

    private void skipField(int type, int depth) {
        if (depth > MAX_DEPTH) {
            throw new ZelException("nesting too deep");
        }
        switch (type) {
            case WireType.CHAR: skip(1); break;
            case WireType.SHORT: skip(2); break;
            case WireType.INT32: case WireType.FLOAT: skip(4); break;
            case WireType.INT64: case WireType.DOUBLE: skip(8); break;
            case WireType.SHORT_STRING: skip(readBe(1)); break;
            case WireType.LONG_STRING: skip(readBe(4)); break;
            case WireType.MAP: case WireType.LIST: {
                long n = readInt(0, true, 0);
                if (type == WireType.MAP) {
                    n *= 2;
                }
                for (long i = 0; i < n; i++) {
                    int h = readHead();
                    skipField(typeOf(h), depth + 1);
                }
                break;
            }
            case WireType.STRUCT_BEGIN: {
                while (true) {
                    int h = readHead();
                    if (typeOf(h) == WireType.STRUCT_END) {
                        break;
                    }
                    skipField(typeOf(h), depth + 1);
                }
                break;
            }
            case WireType.STRUCT_END: case WireType.ZERO: break;
            case WireType.BYTE_LIST: {
                int inner = readHead();
                if (typeOf(inner) != WireType.CHAR) {
                    throw new ZelException("skipField with invalid type, type value: 13, " + typeOf(inner) + ".");
                }
                int n = readInt(0, true, 0);
                if (n < 0) {
                    throw new ZelException("skipField with invalid field size, " + n + ".");
                }
                skip(n);
                break;
            }
            default:
                throw new ZelException("skipField with invalid type, type value:" + type + ".");
        }
    }

    /** Moves to the field with the tag in the current struct; false when it is absent. */
    public boolean skipToTag(int tag) {
        try {
            while (cur < len) {
                int h = peekHead();
                if (tag <= tagOf(h)) {
                    return typeOf(h) != WireType.STRUCT_END && tagOf(h) == tag;
                }
                if (typeOf(h) == WireType.STRUCT_END) {
                    return false;
                }
                cur += h >>> 16;
                skipField(typeOf(h));
            }
        } catch (ZelException e) {
            return false;
        }
        return false;
    }

    /** Consumes the rest of the current struct, its StructEnd head included. */
    public void skipToStructEnd() {
        while (true) {
            int h = readHead();
            skipField(typeOf(h));
            if (typeOf(h) == WireType.STRUCT_END) {
                return;
            }
        }
    }

    private boolean start(int tag, boolean required) {
        return start(tag, required, "");
    }

    /** As above; the Char reader's message ends in a period ({@code end} "."). */
    private boolean start(int tag, boolean required, String end) {
        if (!skipToTag(tag)) {
            if (required) {
                throw new ZelException("require field not exist, tag: " + tag + end);
            }
            return false;
        }
        return true;
    }

    private static ZelException mismatch(String what, int tag, int type) {
        return new ZelException("read '" + what + "' type mismatch, tag: " + tag + ", get type: " + type + ".");
    }

    // ---- typed readers; each returns the current value when an optional field is absent

    public int readChar(int tag, boolean required, int current) {
        if (!start(tag, required, ".")) {
            return current;
        }
        int h = readHead();
        switch (typeOf(h)) {
            case WireType.ZERO: return 0;
            case WireType.CHAR: return (byte) readBe(1);
            default: throw mismatch("Char", tag, typeOf(h));
        }
    }

    public boolean readBool(int tag, boolean required, boolean current) {
        return readChar(tag, required, current ? 1 : 0) != 0;
    }

    public short readShort(int tag, boolean required, short current) {
        if (!start(tag, required)) {
            return current;
        }
        int h = readHead();
        switch (typeOf(h)) {
            case WireType.ZERO: return 0;
            case WireType.CHAR: return (byte) readBe(1);
            case WireType.SHORT: return (short) readBe(2);
            default: throw mismatch("Short", tag, typeOf(h));
        }
    }

    public int readInt(int tag, boolean required, int current) {
        if (!start(tag, required)) {
            return current;
        }
        int h = readHead();
        switch (typeOf(h)) {
            case WireType.ZERO: return 0;
            case WireType.CHAR: return (byte) readBe(1);
            case WireType.SHORT: return (short) readBe(2);
            case WireType.INT32: return (int) readBe(4);
            default: throw mismatch("Int32", tag, typeOf(h));
        }
    }

    public long readLong(int tag, boolean required, long current) {
        if (!start(tag, required)) {
            return current;
        }
        int h = readHead();
        switch (typeOf(h)) {
            case WireType.ZERO: return 0;
            case WireType.CHAR: return (byte) readBe(1);
            case WireType.SHORT: return (short) readBe(2);
            case WireType.INT32: return (int) readBe(4);
            case WireType.INT64: return readBe(8);
            default: throw mismatch("Int64", tag, typeOf(h));
        }
    }

    public float readFloat(int tag, boolean required, float current) {
        if (!start(tag, required)) {
            return current;
        }
        int h = readHead();
        switch (typeOf(h)) {
            case WireType.ZERO: return 0.0f;
            case WireType.FLOAT: return Float.intBitsToFloat((int) readBe(4));
            default: throw mismatch("Float", tag, typeOf(h));
        }
    }

    public byte[] readStringBytes(int tag, boolean required, byte[] current) {
        if (!start(tag, required)) {
            return current;
        }
        int h = readHead();
        long n;
        switch (typeOf(h)) {
            case WireType.SHORT_STRING:
                n = readBe(1);
                break;
            case WireType.LONG_STRING:
                n = readBe(4);
                if (n > WireType.MAX_STRING) {
                    // Printed as a signed 32-bit value: 2^31 and more come out negative.
                    throw new ZelException("invalid string size, tag: " + tag + ", size: " + (int) n);
                }
                break;
            default:
                throw mismatch("string", tag, typeOf(h));
        }
        return readBuf(n);
    }

    /** A string field decoded as UTF-8 (malformed sequences become U+FFFD). */
    public String readString(int tag, boolean required, String current) {
        byte[] b = readStringBytes(tag, required, null);
        return b == null ? current : new String(b, StandardCharsets.UTF_8);
    }

    /** A byte block, sent as a ByteList or as a List of Char fields. */
    public byte[] readBytes(int tag, boolean required, byte[] current) {
        if (!start(tag, required)) {
            return current;
        }
        int h = readHead();
        if (typeOf(h) == WireType.BYTE_LIST) {
            int inner = readHead();
            if (typeOf(inner) != WireType.CHAR) {
                throw new ZelException("type mismatch, tag: " + tag + ", type: 13, " + typeOf(inner));
            }
            int n = readInt(0, true, 0);
            if (n < 0) {
                throw new ZelException("invalid size, tag: " + tag + ", type: 13, " + 0 + ", size: " + n);
            }
            return readBuf(n);
        }
        if (typeOf(h) == WireType.LIST) {
            int n = listCount(tag, ".");
            byte[] out = new byte[n];
            for (int i = 0; i < n; i++) {
                out[i] = (byte) readChar(0, true, 0);
            }
            return out;
        }
        throw new ZelException("type mismatch, tag: " + tag + ", type: " + typeOf(h));
    }

    /**
     * Count of a list whose head was consumed; a count that the remaining bytes cannot
     * hold (each element takes at least one byte) fails as its first missing element would.
     */
    private int listCount(int tag) {
        return listCount(tag, "");
    }

    /** As above; {@code end} is "." for a list of Char fields, whose reader's message has it. */
    private int listCount(int tag, String end) {
        int n = readInt(0, true, 0);
        if (n < 0) {
            throw new ZelException("invalid size, tag: " + tag + ", type: 9, size: " + n);
        }
        if (n > remaining()) {
            throw new ZelException("require field not exist, tag: 0" + end);
        }
        return n;
    }

    private int listStart(int tag) {
        int h = readHead();
        if (typeOf(h) != WireType.LIST) {
            throw mismatch("vector", tag, typeOf(h));
        }
        return listCount(tag);
    }

    public List<String> readStringList(int tag, boolean required, List<String> current) {
        if (!start(tag, required)) {
            return current;
        }
        int n = listStart(tag);
        List<String> out = new ArrayList<>(n);
        for (int i = 0; i < n; i++) {
            out.add(readString(0, true, ""));
        }
        return out;
    }

    public List<Integer> readIntList(int tag, boolean required, List<Integer> current) {
        if (!start(tag, required)) {
            return current;
        }
        int n = listStart(tag);
        List<Integer> out = new ArrayList<>(n);
        for (int i = 0; i < n; i++) {
            out.add(readInt(0, true, 0));
        }
        return out;
    }

    /** Reads a struct at the tag into the record; false when optional and absent. */
    public boolean readStruct(ZelRecord r, int tag, boolean required) {
        if (!start(tag, required)) {
            return false;
        }
        int h = readHead();
        if (typeOf(h) != WireType.STRUCT_BEGIN) {
            throw mismatch("struct", tag, typeOf(h));
        }
        r.readFields(this);
        skipToStructEnd();
        return true;
    }

    public <T extends ZelRecord> List<T> readRecordList(int tag, boolean required, List<T> current,
            Supplier<T> factory) {
        if (!start(tag, required)) {
            return current;
        }
        int n = listStart(tag);
        List<T> out = new ArrayList<>(n);
        for (int i = 0; i < n; i++) {
            T r = factory.get();
            readStruct(r, 0, true);
            out.add(r);
        }
        return out;
    }

    private int mapCount(int tag) {
        int h = readHead();
        if (typeOf(h) != WireType.MAP) {
            throw mismatch("map", tag, typeOf(h));
        }
        int n = readInt(0, true, 0);
        if (n < 0) {
            throw new ZelException("invalid map, tag: " + tag + ", size: " + n);
        }
        return n;
    }

    /** A map of int32 to int32; of two equal keys the first stays. */
    public TreeMap<Integer, Integer> readIntIntMap(int tag, boolean required, TreeMap<Integer, Integer> current) {
        if (!start(tag, required)) {
            return current;
        }
        int n = mapCount(tag);
        TreeMap<Integer, Integer> out = new TreeMap<>();
        for (int i = 0; i < n; i++) {
            int k = readInt(0, true, 0);
            int v = readInt(1, true, 0);
            out.putIfAbsent(k, v);
        }
        return out;
    }

    /** A map of int32 to a list of byte blocks (the feature-check answer). */
    public TreeMap<Integer, List<byte[]>> readIntBytesListMap(int tag, boolean required,
            TreeMap<Integer, List<byte[]>> current) {
        if (!start(tag, required)) {
            return current;
        }
        int n = mapCount(tag);
        TreeMap<Integer, List<byte[]>> out = new TreeMap<>();
        for (int i = 0; i < n; i++) {
            int k = readInt(0, true, 0);
            if (!start(1, true)) {
                throw new ZelException("require field not exist, tag: 1");
            }
            int c = listStart(1);
            List<byte[]> v = new ArrayList<>(c);
            for (int j = 0; j < c; j++) {
                v.add(readBytes(0, true, null));
            }
            out.putIfAbsent(k, v);
        }
        return out;
    }

    /** The attribute-map body: string keys at tag 0, byte blocks at tag 1. */
    public Map<String, byte[]> readAttributeMap(int tag, Map<String, byte[]> out) {
        start(tag, true);
        int n = mapCount(tag);
        for (int i = 0; i < n; i++) {
            String k = readString(0, true, "");
            byte[] v = readBytes(1, true, new byte[0]);
            out.putIfAbsent(k, v);
        }
        return out;
    }
}
