package orvex.common.module.velscanner.impl.codec;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * Growable writer of the tagged format: big-endian numbers, heads of one byte for tags up
 * to 14 and of two bytes (0xF0 | type, tag) above, integers shrunk to the smallest type
 * that holds them.
 */
public final class ZelWriter {
    private byte[] data = new byte[64];
    private int len;

    public int length() {
        return len;
    }

    public byte[] toByteArray() {
        return Arrays.copyOf(data, len);
    }

    private void ensure(int more) {
        long need = (long) len + more;
        if (need > Integer.MAX_VALUE - 8) {
            throw new ZelException("output too large");
        }
        if (need > data.length) {
            data = Arrays.copyOf(data, (int) Math.min(Integer.MAX_VALUE - 8, Math.max(need, 2L * data.length)));
        }
    }

    public void rawByte(int b) {
        ensure(1);
        data[len++] = (byte) b;
    }

    public void rawBytes(byte[] b) {
        ensure(b.length);
        System.arraycopy(b, 0, data, len, b.length);
        len += b.length;
    }

    private void be(long v, int bytes) {
        ensure(bytes);
        for (int i = bytes - 1; i >= 0; i--) {
            data[len++] = (byte) (v >>> (8 * i));
        }
    }

    public void head(int type, int tag) {
        if (tag < 0 || tag > 255 || type < 0 || type > 15) {
            throw new IllegalArgumentException("bad head " + type + "/" + tag);
        }
        if (tag <= 14) {
            rawByte((tag << 4) | type);
        } else {
            rawByte(0xF0 | type);
            rawByte(tag);
        }
    }

    /** A signed 32-bit integer in its smallest form (Zero, Char, Short or Int32). */
    public void writeInt(int v, int tag) {
        if (v < -32768 || v > 32767) {
            head(WireType.INT32, tag);
            be(v, 4);
        } else if (v < -128 || v > 127) {
            head(WireType.SHORT, tag);
            be(v, 2);
        } else if (v != 0) {
            head(WireType.CHAR, tag);
            be(v, 1);
        } else {
            head(WireType.ZERO, tag);
        }
    }

    /** A 64-bit integer: the 32-bit forms when it fits, else Int64. */
    public void writeLong(long v, int tag) {
        if (v >= Integer.MIN_VALUE && v <= Integer.MAX_VALUE) {
            writeInt((int) v, tag);
        } else {
            head(WireType.INT64, tag);
            be(v, 8);
        }
    }

    /** A float as its IEEE-754 single bits; 0.0 (positive zero) as a bare Zero head. */
    public void writeFloat(float v, int tag) {
        int bits = Float.floatToRawIntBits(v);
        if (bits == 0) {
            head(WireType.ZERO, tag);
        } else {
            head(WireType.FLOAT, tag);
            be(bits, 4);
        }
    }

    public void writeBool(boolean v, int tag) {
        writeInt(v ? 1 : 0, tag);
    }

    public void writeString(String s, int tag) {
        writeString(s.getBytes(StandardCharsets.UTF_8), tag);
    }

    public void writeString(byte[] s, int tag) {
        if (s.length <= 255) {
            head(WireType.SHORT_STRING, tag);
            rawByte(s.length);
        } else if (s.length > WireType.MAX_STRING) {
            throw new ZelException("invalid string size, tag: " + tag + ", size: " + s.length);
        } else {
            head(WireType.LONG_STRING, tag);
            be(s.length, 4);
        }
        rawBytes(s);
    }

    /** A byte block: ByteList head, inner 0x00 head, the count at tag 0, the bytes. */
    public void writeBytes(byte[] b, int tag) {
        head(WireType.BYTE_LIST, tag);
        rawByte(0x00);
        writeInt(b.length, 0);
        rawBytes(b);
    }

    public void writeStringList(List<String> v, int tag) {
        head(WireType.LIST, tag);
        writeInt(v.size(), 0);
        for (String s : v) {
            writeString(s, 0);
        }
    }

    public void writeIntList(List<Integer> v, int tag) {
        head(WireType.LIST, tag);
        writeInt(v.size(), 0);
        for (int x : v) {
            writeInt(x, 0);
        }
    }

    public void writeStruct(ZelRecord r, int tag) {
        head(WireType.STRUCT_BEGIN, tag);
        r.writeFields(this);
        head(WireType.STRUCT_END, 0);
    }

    public void writeRecordList(List<? extends ZelRecord> v, int tag) {
        head(WireType.LIST, tag);
        writeInt(v.size(), 0);
        for (ZelRecord r : v) {
            writeStruct(r, 0);
        }
    }

    /** A map from int32 to int32 (keys at tag 0, values at tag 1), in the map's order. */
    public void writeIntIntMap(Map<Integer, Integer> m, int tag) {
        head(WireType.MAP, tag);
        writeInt(m.size(), 0);
        for (Map.Entry<Integer, Integer> e : m.entrySet()) {
            writeInt(e.getKey(), 0);
            writeInt(e.getValue(), 1);
        }
    }
}
