package orvex.common.module.velscanner.impl.host;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The JSON the host prints with --json, written by hand: one value on one line. Maps
 * (insertion order kept) become objects, lists arrays, strings strings, numbers and
 * booleans themselves, null null, and byte arrays hexadecimal strings. Every character
 * outside printable ASCII is escaped as \\uXXXX, so the output is plain ASCII whatever the
 * locale.
 */
final class Json {
    private Json() {
    }

    /** An object under construction: {@code Json.object().put("a", 1).put("b", "x")}. */
    static final class Obj extends LinkedHashMap<String, Object> {
        private static final long serialVersionUID = 1L;

        Obj with(String key, Object value) {
            put(key, value);
            return this;
        }
    }

    static Obj object() {
        return new Obj();
    }

    static String write(Object value) {
        StringBuilder b = new StringBuilder();
        write(value, b);
        return b.toString();
    }

    @SuppressWarnings("unchecked")
    private static void write(Object v, StringBuilder b) {
        if (v == null) {
            b.append("null");
        } else if (v instanceof String) {
            string((String) v, b);
        } else if (v instanceof Integer || v instanceof Long || v instanceof Short || v instanceof Byte) {
            b.append(((Number) v).longValue());
        } else if (v instanceof Boolean) {
            b.append(v.toString());
        } else if (v instanceof byte[]) {
            string(Show.hex((byte[]) v), b);
        } else if (v instanceof Map) {
            b.append('{');
            boolean first = true;
            for (Map.Entry<Object, Object> e : ((Map<Object, Object>) v).entrySet()) {
                if (!first) {
                    b.append(',');
                }
                first = false;
                string(String.valueOf(e.getKey()), b);
                b.append(':');
                write(e.getValue(), b);
            }
            b.append('}');
        } else if (v instanceof Iterable) {
            b.append('[');
            boolean first = true;
            for (Object e : (Iterable<Object>) v) {
                if (!first) {
                    b.append(',');
                }
                first = false;
                write(e, b);
            }
            b.append(']');
        } else {
            throw new IllegalArgumentException("no JSON form for " + v.getClass().getName());
        }
    }

    private static void string(String s, StringBuilder b) {
        b.append('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
                case '"': b.append("\\\""); break;
                case '\\': b.append("\\\\"); break;
                case '\n': b.append("\\n"); break;
                case '\r': b.append("\\r"); break;
                case '\t': b.append("\\t"); break;
                case '\b': b.append("\\b"); break;
                case '\f': b.append("\\f"); break;
                default:
                    if (c < 0x20 || c > 0x7E) {
                        b.append(String.format("\\u%04x", (int) c));
                    } else {
                        b.append(c);
                    }
            }
        }
        b.append('"');
    }

    /** A list of byte arrays as a list of hexadecimal strings. */
    static List<String> hexList(List<byte[]> v) {
        List<String> out = new ArrayList<>();
        for (byte[] b : v) {
            out.add(Show.hex(b));
        }
        return out;
    }
}
