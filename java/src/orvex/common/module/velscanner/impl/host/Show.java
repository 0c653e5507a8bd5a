package orvex.common.module.velscanner.impl.host;

import java.io.PrintStream;
import java.util.List;

/** The readable forms: quoted texts, hexadecimal bytes and the aligned field lines. */
final class Show {
    /** Width of the readable name column. */
    private static final int NAME_WIDTH = 30;
    /** Width of the raw tag column. */
    private static final int TAG_WIDTH = 30;

    private Show() {
    }

    /**
     * One result field: what it is, the raw tag and field name in brackets (tags of nested
     * records joined by '.'), then its value.
     */
    static void field(PrintStream out, String name, String tag, Object value) {
        out.println("  " + pad(name, NAME_WIDTH) + " " + pad("[" + tag + "]", TAG_WIDTH) + " " + value(value));
    }

    /** A line under a field, indented to the value column. */
    static void more(PrintStream out, String text) {
        out.println("  " + " ".repeat(NAME_WIDTH + TAG_WIDTH + 2) + text);
    }

    /** A value printed as it stands, not quoted as a text. */
    static final class Plain {
        private final String text;

        Plain(String text) {
            this.text = text;
        }

        @Override
        public String toString() {
            return text;
        }
    }

    static Plain plain(String text) {
        return new Plain(text);
    }

    static String value(Object v) {
        if (v instanceof String) {
            return q((String) v);
        }
        if (v instanceof List) {
            StringBuilder b = new StringBuilder("[");
            List<?> l = (List<?>) v;
            for (int i = 0; i < l.size(); i++) {
                b.append(i == 0 ? "" : ", ").append(value(l.get(i)));
            }
            return b.append(']').toString();
        }
        return String.valueOf(v);
    }

    private static String pad(String s, int width) {
        return s.length() >= width ? s : s + " ".repeat(width - s.length());
    }

    /** A text in double quotes; quotes, backslashes and control characters escaped. */
    static String q(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == '"' || c == '\\') {
                b.append('\\').append(c);
            } else if (c < 0x20 || c == 0x7F) {
                b.append(String.format("\\x%02x", (int) c));
            } else {
                b.append(c);
            }
        }
        return b.append('"').toString();
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder(2 * b.length);
        for (byte x : b) {
            s.append(Character.forDigit((x >> 4) & 0xF, 16)).append(Character.forDigit(x & 0xF, 16));
        }
        return s.toString();
    }

    /** "1 record", "2 records". */
    static String count(int n, String noun) {
        return n + " " + noun + (n == 1 ? "" : "s");
    }
}
