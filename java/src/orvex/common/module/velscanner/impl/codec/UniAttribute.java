package orvex.common.module.velscanner.impl.codec;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.Supplier;

/**
 * The envelope of every byte array exchanged with the library: a map from a key to the
 * encoded bytes of one value, written as a Map at tag 0 whose entries are the key (a
 * string at tag 0) and the value (a byte block at tag 1), in ascending byte order of keys.
 * A stored value is the record as a struct at tag 0, or a list as a List at tag 0.
 */
public final class UniAttribute {
    /** Keys ordered as byte strings, unsigned, a prefix first. */
    public static final Comparator<String> KEY_ORDER = (a, b) -> Arrays.compareUnsigned(
            a.getBytes(StandardCharsets.UTF_8), b.getBytes(StandardCharsets.UTF_8));

    private final TreeMap<String, byte[]> data = new TreeMap<>(KEY_ORDER);

    public UniAttribute put(String key, ZelRecord value) {
        ZelWriter w = new ZelWriter();
        w.writeStruct(value, 0);
        data.put(key, w.toByteArray());
        return this;
    }

    public UniAttribute putList(String key, List<? extends ZelRecord> values) {
        ZelWriter w = new ZelWriter();
        w.writeRecordList(values, 0);
        data.put(key, w.toByteArray());
        return this;
    }

    /** Stores bytes as they are, for requests that are malformed on purpose. */
    public UniAttribute putRaw(String key, byte[] value) {
        data.put(key, value.clone());
        return this;
    }

    public byte[] getRaw(String key) {
        byte[] v = data.get(key);
        return v == null ? null : v.clone();
    }

    public boolean containsKey(String key) {
        return data.containsKey(key);
    }

    public List<String> keys() {
        return new ArrayList<>(data.keySet());
    }

    public byte[] encode() {
        ZelWriter w = new ZelWriter();
        w.head(WireType.MAP, 0);
        w.writeInt(data.size(), 0);
        for (Map.Entry<String, byte[]> e : data.entrySet()) {
            w.writeString(e.getKey(), 0);
            w.writeBytes(e.getValue(), 1);
        }
        return w.toByteArray();
    }

    /** Replaces the content by the entries of the bytes; the first of two equal keys wins. */
    public static UniAttribute decode(byte[] bytes) {
        UniAttribute a = new UniAttribute();
        new ZelReader(bytes).readAttributeMap(0, a.data);
        return a;
    }

    private byte[] require(String key) {
        byte[] v = data.get(key);
        if (v == null) {
            throw new ZelException("UniAttribute not found key:" + key);
        }
        return v;
    }

    /** Reads the record stored under the key into the given record and returns it. */
    public <T extends ZelRecord> T get(String key, T value) {
        new ZelReader(require(key)).readStruct(value, 0, true);
        return value;
    }

    public <T extends ZelRecord> List<T> getList(String key, Supplier<T> factory) {
        return new ZelReader(require(key)).readRecordList(0, true, new ArrayList<>(), factory);
    }

    /** One record under one key, encoded: the form of every request array. */
    public static byte[] single(String key, ZelRecord value) {
        return new UniAttribute().put(key, value).encode();
    }

    public static byte[] singleList(String key, List<? extends ZelRecord> values) {
        return new UniAttribute().putList(key, values).encode();
    }
}
