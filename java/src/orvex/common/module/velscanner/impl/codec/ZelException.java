package orvex.common.module.velscanner.impl.codec;

/** Malformed input met by {@link ZelReader}, or a value {@link ZelWriter} cannot write. */
public class ZelException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public ZelException(String message) {
        super(message);
    }
}
