package orvex.common.module.velscanner.impl.db;

import java.util.ArrayList;
import java.util.List;
import orvex.common.module.velscanner.impl.codec.UniAttribute;
import orvex.common.module.velscanner.impl.codec.ZelReader;
import orvex.common.module.velscanner.impl.codec.ZelRecord;
import orvex.common.module.velscanner.impl.codec.ZelWriter;

/**
 * The struct inside a feature blob, for any of the nine kinds: string lists (names, md5s,
 * prefixes, suffixes, strings), int lists (sizes, lows and highs), a ZIP entry (name,
 * size, crc) or a minimum count with its suffixes.
 */
public final class Feature implements ZelRecord {
    public static final int PACKAGE_NAME = 1001;
    public static final int CERT_MD5 = 1002;
    public static final int APK_SIZE = 1003;
    public static final int CLASS_PREFIX = 1004;
    public static final int CLASS_SUFFIX = 1005;
    public static final int ZIP_ENTRY = 1006;
    public static final int CONSTANT_STRING = 1007;
    public static final int APK_VERSION = 1008;
    public static final int MIN_CLASS_SUFFIX = 1009;

    // The kind names in code order, the first at PACKAGE_NAME. The constants above stay
    // literals: host code and the switches below use them as case labels, which takes
    // constant expressions. FeatureKindTableTest checks both lists against the library's.
    private static final String[] NAMES = {"PackageName", "CertMd5", "ApkSize", "ClassPrefix",
        "ClassSuffix", "ZipEntry", "ConstantString", "ApkVersion", "MinClassSuffix"};

    public final int kind;
    public List<String> strings = new ArrayList<>();
    public List<Integer> ints = new ArrayList<>();
    public List<Integer> highs = new ArrayList<>();
    public String name = "";
    public int size;
    public String crc = "";
    public int minCount;

    public Feature(int kind) {
        this.kind = kind;
    }

    /** The kind's name ("PackageName" ...), or null for a code outside 1001 to 1009. */
    public static String kindName(int kind) {
        return kind >= PACKAGE_NAME && kind - PACKAGE_NAME < NAMES.length ? NAMES[kind - PACKAGE_NAME] : null;
    }

    /** The kind of a name, or -1. */
    public static int kindOf(String name) {
        for (int i = 0; i < NAMES.length; i++) {
            if (NAMES[i].equals(name)) {
                return PACKAGE_NAME + i;
            }
        }
        return -1;
    }

    public static Feature fromBlob(int kind, byte[] blob) {
        return UniAttribute.decode(blob).get("ft", new Feature(kind));
    }

    public byte[] toBlob() {
        return new UniAttribute().put("ft", this).encode();
    }

    @Override
    public void writeFields(ZelWriter out) {
        switch (kind) {
            case APK_SIZE: out.writeIntList(ints, 0); break;
            case ZIP_ENTRY:
                out.writeString(name, 0);
                out.writeInt(size, 1);
                out.writeString(crc, 2);
                break;
            case APK_VERSION:
                out.writeIntList(ints, 0);
                out.writeIntList(highs, 1);
                break;
            case MIN_CLASS_SUFFIX:
                out.writeInt(minCount, 0);
                out.writeStringList(strings, 1);
                break;
            default: out.writeStringList(strings, 0); break;
        }
    }

    @Override
    public void readFields(ZelReader in) {
        switch (kind) {
            case APK_SIZE: ints = in.readIntList(0, true, ints); break;
            case ZIP_ENTRY:
                name = in.readString(0, true, "");
                size = in.readInt(1, false, 0);
                crc = in.readString(2, false, "");
                break;
            case APK_VERSION:
                ints = in.readIntList(0, true, ints);
                highs = in.readIntList(1, true, highs);
                break;
            case MIN_CLASS_SUFFIX:
                minCount = in.readInt(0, true, 0);
                strings = in.readStringList(1, true, strings);
                break;
            default: strings = in.readStringList(0, true, strings); break;
        }
    }

    @Override
    public String toString() {
        String n = kindName(kind);
        String head = (n == null ? "kind " + kind : n) + " ";
        switch (kind) {
            case APK_SIZE: return head + ints;
            case ZIP_ENTRY: return head + "{name=" + name + ", size=" + size + ", crc=" + crc + "}";
            case APK_VERSION: return head + "lows=" + ints + " highs=" + highs;
            case MIN_CLASS_SUFFIX: return head + "min " + minCount + " of " + strings;
            default: return head + strings;
        }
    }
}
