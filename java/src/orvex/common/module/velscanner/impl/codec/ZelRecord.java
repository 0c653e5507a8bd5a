package orvex.common.module.velscanner.impl.codec;

/**
 * A record of the tagged format. The struct framing (StructBegin at the record's tag,
 * StructEnd at tag 0) belongs to the caller; a record writes and reads only its fields.
 */
public interface ZelRecord {
    /** Appends the record's fields in ascending tag order. */
    void writeFields(ZelWriter out);

    /**
     * Resets the scalar and string fields to their defaults and reads the fields in tag
     * order; the reader skips what is left of the struct afterwards.
     */
    void readFields(ZelReader in);
}
