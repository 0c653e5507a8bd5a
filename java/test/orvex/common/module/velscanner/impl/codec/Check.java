package orvex.common.module.velscanner.impl.codec;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;

/**
 * A small main-based test runner: named cases, each failing on its first broken
 * expectation. Cases (or parts of cases) that cannot run are recorded as skipped with
 * their reason; a skip is not a failure. The last line printed is
 * "N passed, N failed" followed by ", N skipped" when anything was skipped.
 */
public final class Check {
    public interface Body {
        void run() throws Exception;
    }

    private int passed;
    private final List<String> failures = new ArrayList<>();
    private final List<String> skipped = new ArrayList<>();

    public void test(String name, Body body) {
        try {
            body.run();
            passed++;
        } catch (Throwable t) {
            failures.add(name);
            System.out.println("FAIL " + name + ": " + t);
            for (StackTraceElement e : t.getStackTrace()) {
                if (e.getClassName().startsWith("orvex.")) {
                    System.out.println("    at " + e);
                }
            }
        }
    }

    /** Records a case, or a part of one, that did not run, and why. */
    public synchronized void skip(String name, String why) {
        skipped.add(name);
        System.out.println("SKIP " + name + ": " + why);
    }

    /** Prints the summary and returns the process exit status. */
    public int finish() {
        System.out.println(passed + " passed, " + failures.size() + " failed"
                + (skipped.isEmpty() ? "" : ", " + skipped.size() + " skipped"));
        return failures.isEmpty() ? 0 : 1;
    }

    public static byte[] hex(String s) {
        String t = s.replaceAll("\\s+", "");
        if (t.length() % 2 != 0) {
            throw new IllegalArgumentException("odd hex: " + s);
        }
        byte[] b = new byte[t.length() / 2];
        for (int i = 0; i < b.length; i++) {
            b[i] = (byte) Integer.parseInt(t.substring(2 * i, 2 * i + 2), 16);
        }
        return b;
    }

    public static String toHex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (int i = 0; i < b.length; i++) {
            s.append(i == 0 ? "" : " ").append(String.format("%02X", b[i] & 0xFF));
        }
        return s.toString();
    }

    public static void fail(String what) {
        throw new AssertionError(what);
    }

    public static void isTrue(boolean c, String what) {
        if (!c) {
            fail(what);
        }
    }

    public static void eq(Object expected, Object actual, String what) {
        if (!Objects.equals(expected, actual)) {
            fail(what + ": expected <" + expected + "> but was <" + actual + ">");
        }
    }

    public static void bytes(String expectedHex, byte[] actual, String what) {
        byte[] e = hex(expectedHex);
        if (!Arrays.equals(e, actual)) {
            fail(what + ": expected " + toHex(e) + " but was " + toHex(actual));
        }
    }

    public static void bytes(byte[] expected, byte[] actual, String what) {
        if (!Arrays.equals(expected, actual)) {
            fail(what + ": expected " + toHex(expected) + " but was " + toHex(actual));
        }
    }

    /** The body must throw a ZelException whose message contains the text. */
    public static void rejects(String messagePart, Body body) throws Exception {
        try {
            body.run();
        } catch (ZelException e) {
            if (!e.getMessage().contains(messagePart)) {
                fail("message <" + e.getMessage() + "> lacks <" + messagePart + ">");
            }
            return;
        }
        fail("no ZelException (expected one with <" + messagePart + ">)");
    }
}
