package orvex.common.module.velscanner.impl.db;

import orvex.common.module.velscanner.impl.codec.ZelReader;
import orvex.common.module.velscanner.impl.codec.ZelRecord;
import orvex.common.module.velscanner.impl.codec.ZelWriter;

/** One stored feature: its kind (1001 to 1009) and its blob, an attribute map under "ft". */
public final class FeatureItem implements ZelRecord {
    public int kind;
    public byte[] blob = new byte[0];

    @Override
    public void writeFields(ZelWriter out) {
        out.writeInt(kind, 0);
        out.writeBytes(blob, 1);
    }

    @Override
    public void readFields(ZelReader in) {
        kind = in.readInt(0, true, 0);
        blob = in.readBytes(1, true, blob);
    }

    /** The decoded blob; throws when it does not decode. */
    public Feature decode() {
        return Feature.fromBlob(kind, blob);
    }
}
