package orvex.common.module.velscanner.impl;

/**
 * Receives the result of a native method: the library calls {@link #set(Object)} with a
 * new byte array holding an encoded attribute map, or with null when the result could
 * not be encoded. A holder may be reused; each call replaces the value.
 */
public final class ResultHolder {
    private Object value;
    private int calls;

    /** Called by the library, method signature "(Ljava/lang/Object;)V". */
    public synchronized void set(Object value) {
        this.value = value;
        this.calls++;
    }

    public synchronized Object get() {
        return value;
    }

    /** The value as a byte array, or null when none (or something else) was set. */
    public synchronized byte[] bytes() {
        return value instanceof byte[] ? (byte[]) value : null;
    }

    /** How many times {@link #set(Object)} was called. */
    public synchronized int calls() {
        return calls;
    }

    public synchronized void clear() {
        value = null;
        calls = 0;
    }
}
