package orvex.common.module.velscanner.impl.codec;

/** Wire type codes of the tagged format; 14 and 15 are invalid. */
public final class WireType {
    public static final int CHAR = 0;
    public static final int SHORT = 1;
    public static final int INT32 = 2;
    public static final int INT64 = 3;
    public static final int FLOAT = 4;
    public static final int DOUBLE = 5;
    public static final int SHORT_STRING = 6;
    public static final int LONG_STRING = 7;
    public static final int MAP = 8;
    public static final int LIST = 9;
    public static final int STRUCT_BEGIN = 10;
    public static final int STRUCT_END = 11;
    public static final int ZERO = 12;
    public static final int BYTE_LIST = 13;

    /** Longest string either side accepts: 100 MiB. */
    public static final long MAX_STRING = 100L * 1024 * 1024;

    private WireType() {
    }
}
